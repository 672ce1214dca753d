// The lock screen's PAM conversation driver: every attempt runs in a fresh
// kestrix-lockpam child, driven from a worker thread of the driver's own.
// The child's JSON lines become the interface's signals, answers go to its
// standard input, and its exit status decides success or failure. Signals
// are emitted on the worker thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <boost/core/noncopyable.hpp>

#include "managers/PamManager.h"
#include "utils/FileDescriptor.h"
#include "utils/Process.h"

namespace Managers {

class PamManagerLocker : public PamManager, boost::noncopyable {
    Q_OBJECT

public:
    // The unlock is called by finishLogin, and only when the last
    // conversation ended with the helper's exit 0.
    explicit PamManagerLocker(std::function<void()> unlock = {});
    // Interrupts a running helper (killed when it has not ended within the
    // grace) and returns once the worker has ended; no signal follows.
    ~PamManagerLocker() override;

    // Into the running conversation.
    void answer(const Utils::SecureString& answer) override;
    bool tagsConversations() const override { return true; }
    // Dropped unless the conversation is the running one. An answer that
    // holds a line feed would be read as two: it is refused, and the
    // conversation fails.
    void answerIn(std::uint64_t conversation, const Utils::SecureString& text) override;
    void startAuth() override;
    // The running attempt is over: nothing it still reports is emitted, and
    // its helper, interrupted, is killed when it has not ended within the
    // grace (a PAM step does not heed SIGINT).
    void abortAuth() override;
    void rejectAuthTokChange() override;
    void setSessionHint(const QString& session) override;
    // Unlocks after a conversation that succeeded; does nothing otherwise.
    void finishLogin() override;

private:
    enum State : std::int32_t { Idle = 0, Run = 1, Quit = 2 };

    void conversationThread();
    // One helper from start to exit status.
    int conversationLoop();
    void readHelperLines(Utils::Process& helper);
    // Under the helper mutex: SIGINT now, SIGKILL at the end of the grace.
    void interruptHelper();
    void killerThread();
    // Under the helper mutex.
    void writeAnswer(const Utils::SecureString& text);
    // True when the attempt's outcome may be reported: it was not
    // abandoned first. Decided once per attempt, under the mutex, so that
    // an abort either comes first and silences it or comes after it.
    bool takeOutcome(bool success);

    std::atomic<std::int32_t> state_{Idle};
    std::unique_ptr<Utils::Process> helper_;
    // The helper's process handle: a signal through it never reaches
    // another process that got its pid after it was reaped.
    Utils::FileDescriptor helperHandle_;
    std::mutex helperMutex_;
    // An attempt started whose outcome is not decided yet; under the mutex.
    bool outstanding_ = false;
    // When the interrupted helper is killed; under the mutex.
    std::optional<std::chrono::steady_clock::time_point> killAt_;
    bool killerQuit_ = false;
    std::condition_variable killerWake_;
    // The running helper's conversation, 0 when none; under the mutex.
    std::uint64_t conversation_ = 0;
    std::uint64_t conversations_ = 0;
    // Set when an answer was refused: the conversation fails whatever its status.
    std::atomic<bool> refused_{false};
    std::atomic<bool> aborted_{false};
    // Set just before successLogin, cleared when a conversation starts.
    std::atomic<bool> succeeded_{false};
    std::function<void()> unlock_;
    std::thread killer_;
    std::thread worker_;
};

} // namespace Managers
