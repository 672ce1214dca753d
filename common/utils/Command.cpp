#include "utils/Command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "utils/ChildProcess.h"

namespace Utils {

namespace {

constexpr const char* kStartFailure = "popen() failed!";

// A stream from popen, closed once; the wait status is kept.
class ShellPipe {
public:
    ShellPipe(const std::string& commandLine, const char* mode) : stream_(::popen(commandLine.c_str(), mode))
    {
        if (stream_ == nullptr) {
            throw std::runtime_error(kStartFailure);
        }
    }
    ShellPipe(const ShellPipe&) = delete;
    ShellPipe& operator=(const ShellPipe&) = delete;
    ~ShellPipe() { close(); }

    FILE* get() const noexcept { return stream_; }

    int close() noexcept
    {
        if (stream_ == nullptr) {
            return -1;
        }
        return ::pclose(std::exchange(stream_, nullptr));
    }

private:
    FILE* stream_;
};

using Clock = std::chrono::steady_clock;

// Milliseconds left for poll: -1 (no end) without a deadline.
int remainingMilliseconds(const std::optional<Clock::time_point>& deadline)
{
    if (!deadline) {
        return -1;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(std::min<long long>(left, 60000)) : 0;
}

enum class ReadEnd { Complete, TimedOut, Failed };

// Reads both pipes until each has reached its end, whichever the child
// writes first. An absent descriptor (-1) counts as ended.
ReadEnd readBoth(int outputFd, std::string& output, int errorsFd, std::string& errors,
                 const std::optional<Clock::time_point>& deadline)
{
    pollfd watched[2] = {{outputFd, POLLIN, 0}, {errorsFd, POLLIN, 0}};
    std::string* targets[2] = {&output, &errors};
    char buffer[4096];
    while (watched[0].fd >= 0 || watched[1].fd >= 0) {
        const int ready = ::poll(watched, 2, remainingMilliseconds(deadline));
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return ReadEnd::Failed;
        }
        if (ready == 0) {
            if (deadline && Clock::now() >= *deadline) {
                return ReadEnd::TimedOut;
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
    }
    return ReadEnd::Complete;
}

enum class WaitEnd { Exited, TimedOut, Failed };

// Waits for the child, up to the deadline when there is one.
WaitEnd waitUntil(pid_t pid, int* status, const std::optional<Clock::time_point>& deadline)
{
    if (!deadline) {
        return details::waitForChild(pid, status) == 0 ? WaitEnd::Exited : WaitEnd::Failed;
    }
    while (true) {
        const pid_t result = ::waitpid(pid, status, WNOHANG);
        if (result == pid) {
            return WaitEnd::Exited;
        }
        if (result < 0 && errno != EINTR) {
            return WaitEnd::Failed;
        }
        if (Clock::now() >= *deadline) {
            return WaitEnd::TimedOut;
        }
        ::usleep(10000);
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

} // namespace

CommandResult runCommand(const std::string& commandLine)
{
    // "e": the pipe must not leak into other children started meanwhile.
    ShellPipe pipe(commandLine, "re");
    CommandResult result;
    char buffer[128];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer - 1, pipe.get())) > 0) {
        result.output.append(buffer, count);
    }
    result.exitStatus = pipe.close();
    return result;
}

int runCommandWithInput(const std::string& commandLine, std::string_view input)
{
    input = input.substr(0, input.find('\0'));
    // A command that ends without reading its input must not take the
    // caller down with SIGPIPE; the status tells what happened.
    const details::SigpipeBlock noSigpipe;
    ShellPipe pipe(commandLine, "we");
    std::fwrite(input.data(), 1, input.size(), pipe.get());
    return pipe.close();
}

CommandResult runCommand(const std::string& program, const std::vector<std::string>& arguments,
                         const CommandOptions& options)
{
    const details::ExecVector argv = details::makeArgumentVector(program, arguments);
    const details::ExecVector envp = options.fixedEnvironment ? details::makeFixedEnvironment(options.environment)
                                                              : details::makeEnvironment(options.environment);
    const std::string execFailure = "Can't exec '" + program + "'";

    const bool capture = options.output == CommandOutput::Capture;
    const bool captureErrors = options.errors == CommandErrors::Capture;
    details::Pipe output;
    if (capture) {
        output = details::makePipe();
        if (!output.readEnd) {
            throw std::runtime_error(kStartFailure);
        }
    }
    details::Pipe errors;
    if (captureErrors) {
        errors = details::makePipe();
        if (!errors.readEnd) {
            throw std::runtime_error(kStartFailure);
        }
    }
    FileDescriptor nullDevice;
    if (options.output == CommandOutput::Discard || options.errors == CommandErrors::Discard) {
        nullDevice = openNullDevice();
    }

    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error(kStartFailure);
    }
    if (pid == 0) {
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
        ::execvpe(program.c_str(), argv.get(), envp.get());
        details::exitChild(execFailure.c_str(), errno, 127);
    }

    CommandResult result;
    output.writeEnd.reset();
    errors.writeEnd.reset();
    std::optional<Clock::time_point> deadline;
    if (options.timeLimit) {
        deadline = Clock::now() + *options.timeLimit;
    }
    const ReadEnd reading = readBoth(output.readEnd.get(), result.output, errors.readEnd.get(), result.errors, deadline);
    int status = 0;
    const WaitEnd waiting = reading == ReadEnd::Complete ? waitUntil(pid, &status, deadline) : WaitEnd::TimedOut;
    if (reading == ReadEnd::Failed || waiting == WaitEnd::TimedOut) {
        // A child we stopped reading from could block on a full pipe for
        // good: it is killed and reaped rather than waited for.
        ::kill(pid, SIGKILL);
        details::waitForChild(pid, &status);
        throw std::runtime_error(reading == ReadEnd::Failed ? "Can't read the output of '" + program + "'"
                                                            : "'" + program + "' timed out");
    }
    result.exitStatus = waiting == WaitEnd::Exited ? status : -1;
    return result;
}

} // namespace Utils
