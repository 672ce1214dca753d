/*
 * Starts a child program on three pipes and looks after it until it is reaped. The constructor
 * prepares arguments, environment, groups and pipes before the fork, so that the child has little
 * left to do but place descriptors, change identity and execute. The parent then talks to it
 * through the pipe ends it kept; text read past a line's end waits in pending_ for the next read.
 * Once finished_ is set, status_ is final and the pid is no longer waited for or signalled by the
 * destructor.
 */
#include "utils/Process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <utility>

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/trim.hpp>

#include "utils/ChildProcess.h"

namespace Utils {

namespace {

constexpr std::size_t kReadSize = 1024;
constexpr const char* kBindFailure = "Can't bind pipe between parent and child process";

// The supplementary groups of the account of a uid, looked up before the
// fork: the child of a threaded process must not touch the C library's
// account databases. A failure is kept and reported by the child, which
// then ends as it would have failed itself.
struct GroupSwitch {
    std::vector<gid_t> groups;
    // Null means that the lookup succeeded and groups may be used.
    const char* failure = nullptr;
    int error = 0;
};

GroupSwitch lookUpGroups(uid_t uid, gid_t gid)
{
    GroupSwitch result;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    int rc = 0;
    while ((rc = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    // An unknown uid is not an error to getpwuid_r(): rc is then 0 and only the null result tells.
    if (found == nullptr) {
        return {{}, "Can't get username by uid", rc};
    }
    // Asked with room for no groups, the call fails but stores the number needed in count.
    int count = 0;
    ::getgrouplist(found->pw_name, gid, nullptr, &count);
    if (count <= 0) {
        return {{}, "Can't get group list size", errno};
    }
    result.groups.resize(static_cast<std::size_t>(count));
    if (::getgrouplist(found->pw_name, gid, result.groups.data(), &count) < 0) {
        return {{}, "Can't get user groups", errno};
    }
    // The second call sets count to what it really stored, which may be less than was reserved.
    result.groups.resize(static_cast<std::size_t>(count));
    return result;
}

constexpr std::chrono::milliseconds kTermGrace{500};
// A child of another user that we may not kill stays unreaped after this.
constexpr std::chrono::milliseconds kKillGrace{2000};

// Polls about every 5 ms, at least once. True also when waitpid() fails for good, for instance
// because the child was already reaped: nothing is left to wait for, and status is then not filled
// in.
bool reapedWithin(pid_t pid, int* status, std::chrono::milliseconds grace) noexcept
{
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (true) {
        const pid_t result = ::waitpid(pid, status, WNOHANG);
        if (result == pid || (result < 0 && errno != EINTR)) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        ::usleep(5000);
    }
}

// Blocks until something arrives and returns at most kReadSize bytes. A read error gives the same
// empty string as the end of the pipe, so callers stop on both.
std::string readPiece(int fd)
{
    char buffer[kReadSize];
    while (true) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        return count > 0 ? std::string(buffer, static_cast<std::size_t>(count)) : std::string();
    }
}

} // namespace

// Failures up to the fork throw in the caller. Later ones, a failed exec included, are reported by
// the child, which then ends; the constructor has returned normally by then.
Process::Process(const ProcessOptions& options)
{
    const details::ExecVector argv = details::makeArgumentVector(options.program, options.arguments);
    const std::string execFailure = "Can't exec '" + options.program + "'";
    const GroupSwitch groups = options.switchUser ? lookUpGroups(options.uid, options.gid) : GroupSwitch{};
    // A child under another identity gets nothing of ours to steer it: the
    // caller's variables (LD_PRELOAD, IFS, PATH...) may be anybody's.
    const bool fixedEnvironment = options.switchUser || options.uid != ::geteuid() || options.uid != ::getuid();
    const details::ExecVector envp =
        fixedEnvironment ? details::makeFixedEnvironment(options.environment) : details::makeEnvironment(options.environment);
    const std::string executable = fixedEnvironment ? details::findInFixedPath(options.program) : options.program;
    const int keptDescriptor = options.outputDescriptor.value_or(-1);
    // Above every number the child's pipes are put at, so that none of
    // them lands on it.
    FileDescriptor program;
    if (options.programDescriptor >= 0) {
        // F_DUPFD_CLOEXEC takes the lowest free number from the given one up: from 3 without an
        // output descriptor, from 6 when that is 5.
        program.reset(::fcntl(options.programDescriptor, F_DUPFD_CLOEXEC, std::max(STDERR_FILENO, keptDescriptor) + 1));
        if (!program) {
            throw std::runtime_error(execFailure);
        }
    }

    // Each pipe is made only if the one before it was, so the check of the last covers all three.
    details::Pipe input = details::makePipe();
    details::Pipe output = input.readEnd ? details::makePipe() : details::Pipe{};
    details::Pipe errors = output.readEnd ? details::makePipe() : details::Pipe{};
    if (!errors.readEnd) {
        throw std::runtime_error("Can't create pipe");
    }

    pid_t pid = -1;
    {
        const details::AllSignalsBlock noHandlersInTheChild;
        pid = ::fork();
    }
    if (pid < 0) {
        throw std::runtime_error("Can't fork");
    }
    if (pid == 0) {
        input.writeEnd.reset();
        output.readEnd.reset();
        errors.readEnd.reset();
        if (!details::placeDescriptor(input.readEnd.get(), STDIN_FILENO)
            || !details::placeDescriptor(errors.writeEnd.get(), STDERR_FILENO)
            || !details::placeDescriptor(output.writeEnd.get(), options.outputDescriptor.value_or(STDOUT_FILENO))) {
            details::exitChild(kBindFailure, errno, 1);
        }
        // With the output elsewhere, descriptor 1 would still be the caller's own standard output.
        if (options.outputDescriptor && *options.outputDescriptor != STDOUT_FILENO) {
            ::close(STDOUT_FILENO);
        }
        // Groups and gid come before the uid: once setuid() has given up root, setgroups() and
        // setgid() would be refused.
        if (options.switchUser) {
            if (groups.failure != nullptr) {
                details::exitChild(groups.failure, groups.error, 1);
            }
            if (::setgroups(groups.groups.size(), groups.groups.data()) != 0) {
                details::exitChild("Can't set user groups", errno, 1);
            }
        }
        if (::setgid(options.gid) != 0) {
            details::exitChild("Can't set gid of child process", errno, 1);
        }
        if (::setuid(options.uid) != 0) {
            details::exitChild("Can't set uid of child process", errno, 1);
        }
        details::closeInheritedDescriptors(keptDescriptor, program.get());
        if (program) {
            details::resetSignals();
            details::executeDescriptor(program.get(), argv.get(), envp.get());
            details::exitChild(execFailure.c_str(), errno, 1);
        }
        if (executable.empty()) {
            details::exitChild(execFailure.c_str(), ENOENT, 1);
        }
        details::resetSignals();
        ::execvpe(executable.c_str(), argv.get(), envp.get());
        // Reached only when the exec failed, with its errno still set.
        details::exitChild(execFailure.c_str(), errno, 1);
    }

    // Only the parent's ends are kept. The child's ends close with the local pipes; a write end
    // left open here would keep the readers from ever seeing the end of output.
    input_ = std::move(input.writeEnd);
    output_ = std::move(output.readEnd);
    errors_ = std::move(errors.readEnd);
    pid_ = pid;
}

Process::Process(const std::string& program, const std::vector<std::string>& arguments, uid_t uid, gid_t gid,
                 bool switchUser)
    : Process(ProcessOptions{program, arguments, uid, gid, switchUser, std::nullopt, {}})
{
}

// The source is left with pid -1, so its destructor does not end the child that now belongs here.
Process::Process(Process&& other) noexcept
    : input_(std::move(other.input_)),
      output_(std::move(other.output_)),
      errors_(std::move(other.errors_)),
      pid_(std::exchange(other.pid_, -1)),
      finished_(other.finished_),
      status_(other.status_),
      pending_(std::move(other.pending_))
{
}

// The child held so far is ended before its pid is overwritten, which can take as long as both
// grace periods, 2.5 seconds.
Process& Process::operator=(Process&& other) noexcept
{
    if (this != &other) {
        terminateIfRunning();
        input_ = std::move(other.input_);
        output_ = std::move(other.output_);
        errors_ = std::move(other.errors_);
        pid_ = std::exchange(other.pid_, -1);
        finished_ = other.finished_;
        status_ = other.status_;
        pending_ = std::move(other.pending_);
    }
    return *this;
}

// The pipes close before any signal, so a child waiting for input sees its end and may finish by
// itself.
Process::~Process()
{
    input_.reset();
    output_.reset();
    errors_.reset();
    terminateIfRunning();
}

// A non-zero result of the first waitpid() means that the child has just been reaped or is not
// ours to wait for, so its pid must not be signalled. That return leaves finished_ unset, which
// does no harm to the two callers: one destroys the object, the other overwrites the field.
void Process::terminateIfRunning() noexcept
{
    if (pid_ <= 0 || finished_ || ::waitpid(pid_, &status_, WNOHANG) != 0) {
        return;
    }
    // Reaped in every case that can be: a long-lived caller must not keep
    // a zombie for each child it gave up on.
    ::kill(pid_, SIGTERM);
    if (!reapedWithin(pid_, &status_, kTermGrace)) {
        ::kill(pid_, SIGKILL);
        reapedWithin(pid_, &status_, kKillGrace);
    }
    finished_ = true;
}

// Meaningful only once status_ holds a reaped child's status. A result of 1 may be the child's own
// exit code or stand for a signal.
int Process::exitCode() const noexcept
{
    return WIFSIGNALED(status_) ? 1 : WEXITSTATUS(status_);
}

// Does not read the output: a child that fills a pipe blocks, and this call with it, so large
// output has to be read first.
int Process::wait()
{
    if (finished_) {
        return exitCode();
    }
    input_.reset();
    if (pid_ <= 0 || details::waitForChild(pid_, &status_) != 0) {
        throw std::runtime_error("Can't wait for process exit");
    }
    finished_ = true;
    return exitCode();
}

bool Process::isFinished()
{
    if (finished_) {
        return true;
    }
    // After a move pid_ is -1, which waitpid() would take as any child of the process; the test
    // turns that into the exception below.
    const pid_t result = pid_ > 0 ? ::waitpid(pid_, &status_, WNOHANG) : -1;
    if (result < 0) {
        throw std::runtime_error("Can't get process status");
    }
    if (result == 0) {
        status_ = 0;
        return false;
    }
    finished_ = true;
    return true;
}

void Process::interrupt() noexcept
{
    // A moved-from object has no child; kill(-1) would signal everything.
    if (pid_ > 0) {
        ::kill(pid_, SIGINT);
    }
}

void Process::writeInput(std::string_view text) noexcept
{
    details::writeAll(input_.get(), text);
}

std::string Process::readOutput()
{
    if (!pending_.empty()) {
        return std::exchange(pending_, {});
    }
    return readPiece(output_.get());
}

// Pieces "ab" and "c\nde" give "abc" and leave "de" pending. A last line without line feed is
// returned as it is; an empty result is either an empty line or the end.
std::string Process::readLine()
{
    std::string line;
    while (true) {
        std::string piece = readOutput();
        if (piece.empty()) {
            return line;
        }
        const auto lineEnd = piece.find('\n');
        if (lineEnd == std::string::npos) {
            line += piece;
            continue;
        }
        line.append(piece, 0, lineEnd);
        // Overwrites nothing: readOutput() has just handed out all that was pending.
        pending_ = piece.substr(lineEnd + 1);
        return line;
    }
}

// Returns only when every holder of the pipe's write end has closed it, grandchildren included.
std::string Process::readAllErrors()
{
    std::string text;
    for (std::string piece = readPiece(errors_.get()); !piece.empty(); piece = readPiece(errors_.get())) {
        text += piece;
    }
    return text;
}

std::string Process::readErrorsFor(std::chrono::milliseconds time, std::size_t limit)
{
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + time;
    while (text.size() < limit) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd watched{errors_.get(), POLLIN, 0};
        // The time left is worked out anew each round, so interruptions do not prolong the wait.
        // It is held at 0 or above, since a negative timeout makes poll() wait forever.
        const int ready = ::poll(&watched, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            break;
        }
        const std::string piece = readPiece(errors_.get());
        if (piece.empty()) {
            break;
        }
        text += piece;
    }
    // Whole pieces are added, so a limit of 1500 may be passed by two of 1024; the surplus is
    // dropped.
    if (text.size() > limit) {
        text.resize(limit);
    }
    return text;
}

// "Password: " comes back as "password: ", blanks kept. The colon must end all that was collected
// so far; one followed by more text in the same piece does not count.
std::string Process::readPrompt()
{
    std::string collected;
    while (true) {
        const std::string piece = readOutput();
        if (piece.empty()) {
            return {};
        }
        collected += piece;
        const std::string trimmed = boost::algorithm::trim_copy(collected);
        if (!trimmed.empty() && trimmed.back() == ':') {
            return boost::algorithm::to_lower_copy(collected);
        }
    }
}

} // namespace Utils
