#include "lock-screen/PamManagerLocker.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

#include <QString>

#include "core/Constants.h"
#include "core/CurrentException.h"
#include "core/Logger.h"
#include "lock-screen/LockPamLine.h"
#include "utils/RootOwnedFile.h"
#include "utils/ScopeGuard.h"

namespace Managers {

namespace {

// The lowest descriptor number free at this moment, 1 when none can be
// had: the helper finds its output pipe there.
int freeOutputDescriptor() noexcept
{
    const int probe = ::dup(STDOUT_FILENO);
    if (probe < 0) {
        return STDOUT_FILENO;
    }
    ::close(probe);
    return probe;
}

// The helper writes why it failed on its standard error: a line or two of
// PAM's and its own texts, never an answer.
constexpr std::chrono::milliseconds kReasonReadTime{300};
constexpr std::size_t kReasonLimit = 2048;

void logHelperFailure(int status, std::string reason)
{
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) {
        reason.pop_back();
    }
    for (char& byte : reason) {
        // One record, nothing that a terminal or a log reader would act on.
        if (static_cast<unsigned char>(byte) < 0x20 || byte == 0x7f) {
            byte = byte == '\n' ? ';' : ' ';
        }
    }
    std::string line = "kestrix-lockpam ended with status " + std::to_string(status);
    if (!reason.empty()) {
        line += ": " + reason;
    }
    Kestrix::logger().logError(line);
}

// What an interrupted helper has to end on its own before it is killed:
// one waiting for an answer ends at once.
constexpr std::chrono::milliseconds kInterruptGrace{1000};

void signalHelper(const Utils::FileDescriptor& handle, Utils::Process& helper, int signal) noexcept
{
    if (handle) {
        ::syscall(SYS_pidfd_send_signal, handle.get(), signal, nullptr, 0);
    } else if (signal == SIGINT) {
        helper.interrupt();
    } else if (helper.pid() > 0) {
        ::kill(helper.pid(), signal);
    }
}

} // namespace

PamManagerLocker::PamManagerLocker(std::function<void()> unlock)
    : unlock_(std::move(unlock)), killer_([this] { killerThread(); }), worker_([this] { conversationThread(); })
{
}

PamManagerLocker::~PamManagerLocker()
{
    // Quit first: a worker about to start a helper then starts none, and
    // one it has started already is interrupted below.
    state_.store(Quit);
    state_.notify_all();
    {
        const std::lock_guard lock(helperMutex_);
        interruptHelper();
    }
    worker_.join();
    {
        const std::lock_guard lock(helperMutex_);
        helper_.reset();
        helperHandle_.reset();
        killerQuit_ = true;
    }
    killerWake_.notify_all();
    killer_.join();
}

void PamManagerLocker::interruptHelper()
{
    if (helper_) {
        signalHelper(helperHandle_, *helper_, SIGINT);
        killAt_ = std::chrono::steady_clock::now() + kInterruptGrace;
        killerWake_.notify_all();
    }
}

void PamManagerLocker::killerThread()
{
    std::unique_lock lock(helperMutex_);
    while (!killerQuit_) {
        if (!killAt_) {
            killerWake_.wait(lock);
            continue;
        }
        if (std::chrono::steady_clock::now() < *killAt_) {
            killerWake_.wait_until(lock, *killAt_);
            continue;
        }
        killAt_.reset();
        // The helper it was meant for, or none: each conversation's
        // handle goes with its helper.
        if (helper_) {
            signalHelper(helperHandle_, *helper_, SIGKILL);
        }
    }
}

void PamManagerLocker::answer(const Utils::SecureString& answer)
{
    const std::lock_guard lock(helperMutex_);
    writeAnswer(answer);
}

void PamManagerLocker::answerIn(std::uint64_t conversation, const Utils::SecureString& text)
{
    const std::lock_guard lock(helperMutex_);
    if (conversation == 0 || conversation != conversation_) {
        Kestrix::logger().logDebug("An answer to an ended conversation was dropped");
        return;
    }
    writeAnswer(text);
}

void PamManagerLocker::writeAnswer(const Utils::SecureString& text)
{
    if (!helper_) {
        return;
    }
    if (std::find(text.begin(), text.end(), '\n') != text.end()) {
        Kestrix::logger().logError("An answer holding a line feed was refused");
        refused_.store(true);
        helper_->interrupt();
        return;
    }
    Utils::SecureString line(text);
    line += '\n';
    // A helper that has gone leaves the write failing with EPIPE, not the
    // lock screen ended by SIGPIPE.
    helper_->writeInput(line);
}

void PamManagerLocker::startAuth()
{
    std::int32_t idle = Idle;
    if (state_.compare_exchange_strong(idle, Run)) {
        state_.notify_all();
    }
}

void PamManagerLocker::abortAuth()
{
    std::int32_t run = Run;
    state_.compare_exchange_strong(run, Idle);
    const std::lock_guard lock(helperMutex_);
    // Also between the helper's end and its outcome: a success decided
    // after this is never reported, nor unlocks.
    succeeded_.store(false);
    if (outstanding_) {
        aborted_.store(true);
    }
    interruptHelper();
}

bool PamManagerLocker::takeOutcome(bool success)
{
    const std::lock_guard lock(helperMutex_);
    const bool reported = outstanding_ && !aborted_.load();
    outstanding_ = false;
    if (reported && success) {
        succeeded_.store(true);
    }
    return reported;
}

void PamManagerLocker::rejectAuthTokChange() { abortAuth(); }

void PamManagerLocker::setSessionHint(const QString&) {}

void PamManagerLocker::finishLogin()
{
    if (succeeded_.load() && unlock_) {
        unlock_();
    }
}

void PamManagerLocker::conversationThread()
{
    Kestrix::Logger& logger = Kestrix::logger();
    while (true) {
        state_.wait(Idle);
        if (state_.load() == Quit) {
            const std::lock_guard lock(helperMutex_);
            interruptHelper();
            return;
        }
        int status = 1;
        bool threw = false;
        try {
            status = conversationLoop();
        } catch (...) {
            logger.logError(Kestrix::appendExceptionText("Unexpected termination of conversation", ": "));
            threw = true;
        }
        if (state_.load() == Quit) {
            return;
        }
        // An abandoned attempt leaves the state to whoever abandoned it: a
        // login since then has already asked for the next conversation.
        const bool success = !threw && status == 0 && !refused_.load();
        if (!takeOutcome(success)) {
            continue;
        }
        // Idle as after any other end: a lasting fault (no fork, a helper
        // that prints no JSON) must not start helper after helper. The
        // next login starts the next one.
        std::int32_t run = Run;
        state_.compare_exchange_strong(run, Idle);
        if (success) {
            emit successLogin();
        } else {
            emit loginFailed();
        }
    }
}

int PamManagerLocker::conversationLoop()
{
    Utils::Process* helper = nullptr;
    std::uint64_t conversation = 0;
    {
        const std::lock_guard lock(helperMutex_);
        aborted_.store(false);
        succeeded_.store(false);
        refused_.store(false);
        outstanding_ = true;
        killAt_.reset();
        if (state_.load() != Run) {
            // Abandoned or ending before it began: abortAuth and the
            // destructor look at the helper only under this mutex, so a
            // helper started now would outlive both unseen.
            aborted_.store(true);
            return 1;
        }
        const int output = freeOutputDescriptor();
        // Whoever else could change the helper could unlock with any text:
        // only one that root alone can change is run, and the very file
        // checked, not whatever is at its path by the exec.
        const Utils::FileDescriptor program = Utils::openRootOwnedFile(Kestrix::kLockPamPath);
        Utils::ProcessOptions options{
            Kestrix::kLockPamPath, {std::to_string(output)}, ::getuid(), ::getgid(), false, output, {}};
        options.programDescriptor = program.get();
        helper_ = std::make_unique<Utils::Process>(options);
        helper = helper_.get();
        // Taken before the worker can reap the child, so it names this one.
        helperHandle_ = Utils::FileDescriptor(static_cast<int>(::syscall(SYS_pidfd_open, helper->pid(), 0)));
        conversation = conversation_ = ++conversations_;
    }
    const Utils::ScopeGuard dropHelper([this] {
        const std::lock_guard lock(helperMutex_);
        helper_.reset();
        helperHandle_.reset();
        killAt_.reset();
        conversation_ = 0;
    });
    emit conversationStarted(conversation);
    readHelperLines(*helper);
    const int status = helper->wait();
    if (status != 0 && !aborted_.load() && state_.load() != Quit) {
        logHelperFailure(status, helper->readErrorsFor(kReasonReadTime, kReasonLimit));
    }
    return status;
}

void PamManagerLocker::readHelperLines(Utils::Process& helper)
{
    while (!aborted_.load()) {
        const std::string line = helper.readLine();
        if (line.empty() || aborted_.load()) {
            return;
        }
        LockScreen::walkLockPamLine(line, [this](LockScreen::LockPamKey key, const std::string& text) {
            const QString message = QString::fromStdString(text);
            switch (key) {
            case LockScreen::LockPamKey::Message:
                emit messageReceived(message);
                break;
            case LockScreen::LockPamKey::Error:
                emit errorReceived(message);
                break;
            case LockScreen::LockPamKey::Prompt:
                emit requestReceived(message);
                break;
            }
        });
    }
}

} // namespace Managers
