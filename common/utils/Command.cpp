#include "utils/Command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <stdexcept>
#include <utility>

#include "utils/ChildProcess.h"

namespace Utils {

namespace {

constexpr const char* kStartFailure = "popen() failed!";
constexpr const char* kShell = "/bin/sh";

using Clock = std::chrono::steady_clock;

// Milliseconds left for poll, never negative.
int remainingMilliseconds(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(std::min<long long>(left, 60000)) : 0;
}

// The child until it is reaped: one given up on, by a failure, the time
// limit or an exception, is killed and reaped, never left running or a
// zombie (a child we no longer read may block on a full pipe for good).
class RunningChild {
public:
    RunningChild(pid_t pid, bool leadsGroup) noexcept : pid_(pid), leadsGroup_(leadsGroup) {}
    RunningChild(const RunningChild&) = delete;
    RunningChild& operator=(const RunningChild&) = delete;
    ~RunningChild()
    {
        if (pid_ > 0) {
            // Unreaped, the child keeps its pid and so its group's id from reuse.
            if (leadsGroup_) {
                ::kill(-pid_, SIGKILL);
            }
            ::kill(pid_, SIGKILL);
            int status = 0;
            details::waitForChild(pid_, &status);
        }
    }

    pid_t get() const noexcept { return pid_; }
    void reaped() noexcept { pid_ = -1; }

private:
    pid_t pid_;
    bool leadsGroup_;
};

enum class End { Complete, TimedOut, Failed };

// Feeds the input and reads both pipes until each has reached its end,
// whichever the child serves first. An absent descriptor (-1) counts as
// ended; the input end is closed once the text is written or the child
// has stopped reading.
End exchange(FileDescriptor& input, std::string_view text, int outputFd, std::string& output, int errorsFd,
             std::string& errors, Clock::time_point deadline)
{
    // A command that ends without reading its input must not take the
    // caller down with SIGPIPE; the status tells what happened.
    std::optional<details::SigpipeBlock> noSigpipe;
    if (input) {
        noSigpipe.emplace();
    }
    pollfd watched[3] = {{outputFd, POLLIN, 0}, {errorsFd, POLLIN, 0}, {input.get(), POLLOUT, 0}};
    std::string* targets[2] = {&output, &errors};
    char buffer[4096];
    if (input && text.empty()) {
        input.reset();
        watched[2].fd = -1;
    }
    while (watched[0].fd >= 0 || watched[1].fd >= 0 || watched[2].fd >= 0) {
        const int ready = ::poll(watched, 3, remainingMilliseconds(deadline));
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return End::Failed;
        }
        if (ready == 0) {
            if (Clock::now() >= deadline) {
                return End::TimedOut;
            }
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (watched[i].fd < 0 || watched[i].revents == 0) {
                continue;
            }
            const ssize_t count = ::read(watched[i].fd, buffer, sizeof buffer);
            if (count > 0) {
                targets[i]->append(buffer, static_cast<std::size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                // poll ignores negative descriptors from now on.
                watched[i].fd = -1;
            }
        }
        if (watched[2].fd >= 0 && watched[2].revents != 0) {
            const ssize_t written = ::write(watched[2].fd, text.data(), text.size());
            if (written > 0) {
                text.remove_prefix(static_cast<std::size_t>(written));
            }
            // A child that closed its input (EPIPE) gets no more of it.
            if (text.empty() || (written < 0 && errno != EINTR && errno != EAGAIN)) {
                input.reset();
                watched[2].fd = -1;
            }
        }
    }
    return End::Complete;
}

// Waits for the child up to the deadline: on its process descriptor where
// the kernel has them, else by looking now and then.
End waitUntil(pid_t pid, int* status, Clock::time_point deadline)
{
    const FileDescriptor handle(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    auto pause = std::chrono::milliseconds(1);
    while (true) {
        const pid_t result = ::waitpid(pid, status, WNOHANG);
        if (result == pid) {
            return End::Complete;
        }
        if (result < 0 && errno != EINTR) {
            return End::Failed;
        }
        if (Clock::now() >= deadline) {
            return End::TimedOut;
        }
        if (handle) {
            pollfd watched{handle.get(), POLLIN, 0};
            ::poll(&watched, 1, remainingMilliseconds(deadline));
        } else {
            ::usleep(static_cast<useconds_t>(std::chrono::microseconds(pause).count()));
            pause = std::min(pause * 2, std::chrono::milliseconds(10));
        }
    }
}

FileDescriptor openNullDevice()
{
    FileDescriptor fd(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (!fd) {
        throw std::runtime_error(kStartFailure);
    }
    return fd;
}

details::Pipe makePipeOrThrow()
{
    details::Pipe pipe = details::makePipe();
    if (!pipe.readEnd) {
        throw std::runtime_error(kStartFailure);
    }
    return pipe;
}

// Runs the program as runCommand describes; the input, when there is one,
// is fed to its standard input. The name is the one errors give.
CommandResult runChild(const std::string& program, const std::vector<std::string>& arguments,
                       const CommandOptions& options, const std::optional<std::string_view>& input,
                       const std::string& name)
{
    const details::ExecVector argv = details::makeArgumentVector(program, arguments);
    const details::ExecVector envp = options.fixedEnvironment ? details::makeFixedEnvironment(options.environment)
                                                              : details::makeEnvironment(options.environment);
    const std::string executable = options.fixedEnvironment ? details::findInFixedPath(program) : program;
    const std::string execFailure = "Can't exec '" + program + "'";

    const bool capture = options.output == CommandOutput::Capture;
    const bool captureErrors = options.errors == CommandErrors::Capture;
    details::Pipe inputPipe = input ? makePipeOrThrow() : details::Pipe{};
    details::Pipe output = capture ? makePipeOrThrow() : details::Pipe{};
    details::Pipe errors = captureErrors ? makePipeOrThrow() : details::Pipe{};
    FileDescriptor nullDevice;
    if (options.output == CommandOutput::Discard || options.errors == CommandErrors::Discard) {
        nullDevice = openNullDevice();
    }
    if (input && ::fcntl(inputPipe.writeEnd.get(), F_SETFL, O_NONBLOCK) != 0) {
        throw std::runtime_error(kStartFailure);
    }

    pid_t pid = -1;
    {
        const details::AllSignalsBlock noHandlersInTheChild;
        pid = ::fork();
    }
    if (pid < 0) {
        throw std::runtime_error(kStartFailure);
    }
    if (pid == 0) {
        if (options.ownProcessGroup && ::setpgid(0, 0) != 0) {
            details::exitChild("Can't start a process group", errno, 127);
        }
        if (input && !details::placeDescriptor(inputPipe.readEnd.get(), STDIN_FILENO)) {
            details::exitChild("Can't bind standard input", errno, 127);
        }
        const int outputFd = capture ? output.writeEnd.get() : nullDevice.get();
        if (options.output != CommandOutput::Inherit && !details::placeDescriptor(outputFd, STDOUT_FILENO)) {
            details::exitChild("Can't bind standard output", errno, 127);
        }
        if (options.errors == CommandErrors::MergeIntoOutput && ::dup2(STDOUT_FILENO, STDERR_FILENO) < 0) {
            details::exitChild("Can't bind standard error", errno, 127);
        }
        if (options.errors == CommandErrors::Discard && !details::placeDescriptor(nullDevice.get(), STDERR_FILENO)) {
            details::exitChild("Can't bind standard error", errno, 127);
        }
        if (captureErrors && !details::placeDescriptor(errors.writeEnd.get(), STDERR_FILENO)) {
            details::exitChild("Can't bind standard error", errno, 127);
        }
        details::closeInheritedDescriptors(-1);
        if (executable.empty()) {
            details::exitChild(execFailure.c_str(), ENOENT, 127);
        }
        details::resetSignals();
        ::execvpe(executable.c_str(), argv.get(), envp.get());
        details::exitChild(execFailure.c_str(), errno, 127);
    }

    // Both sides set the group, so that it exists whichever runs first.
    if (options.ownProcessGroup) {
        ::setpgid(pid, pid);
    }
    RunningChild child(pid, options.ownProcessGroup);
    inputPipe.readEnd.reset();
    output.writeEnd.reset();
    errors.writeEnd.reset();
    const Clock::time_point deadline = Clock::now() + options.timeLimit;
    CommandResult result;
    const End exchanged = exchange(inputPipe.writeEnd, input.value_or(std::string_view()), output.readEnd.get(),
                                   result.output, errors.readEnd.get(), result.errors, deadline);
    if (exchanged == End::Failed) {
        throw std::runtime_error("Can't read the output of '" + name + "'");
    }
    int status = 0;
    const End waited = exchanged == End::Complete ? waitUntil(pid, &status, deadline) : End::TimedOut;
    if (waited == End::TimedOut) {
        throw std::runtime_error("'" + name + "' timed out");
    }
    // A failed wait (SIGCHLD ignored by the caller, say) tells nothing.
    child.reaped();
    result.exitStatus = waited == End::Complete ? status : -1;
    return result;
}

} // namespace

CommandResult runCommand(const std::string& commandLine)
{
    return runChild(kShell, {"-c", commandLine}, CommandOptions{}, std::nullopt, commandLine);
}

int runCommandWithInput(const std::string& commandLine, std::string_view input)
{
    input = input.substr(0, input.find('\0'));
    CommandOptions options;
    options.output = CommandOutput::Inherit;
    return runChild(kShell, {"-c", commandLine}, options, input, commandLine).exitStatus;
}

CommandResult runCommand(const std::string& program, const std::vector<std::string>& arguments,
                         const CommandOptions& options)
{
    return runChild(program, arguments, options, options.input, program);
}

} // namespace Utils
