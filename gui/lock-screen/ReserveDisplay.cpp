#include "lock-screen/ReserveDisplay.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "utils/ChildProcess.h"

namespace LockScreen {

namespace {

// More than "ok" and a line feed: what the answer test needs to see.
constexpr std::size_t kAnswerLimit = 64;

int millisecondsLeft(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// What the command printed before it closed its output, up to the limit;
// nothing when the time ran out first.
std::optional<std::string> readAnswer(int output, std::chrono::steady_clock::time_point deadline)
{
    std::string answer;
    for (;;) {
        pollfd watched{output, POLLIN, 0};
        const int ready = ::poll(&watched, 1, millisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return std::nullopt;
        }
        char buffer[kAnswerLimit];
        const ssize_t got = ::read(output, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return answer;
        }
        answer.append(buffer, static_cast<std::size_t>(got));
        if (answer.size() > kAnswerLimit) {
            return answer;
        }
    }
}

// True once the child has ended and is reaped, false when the deadline came first.
bool reapBefore(pid_t child, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        const pid_t waited = ::waitpid(child, nullptr, WNOHANG);
        if (waited == child || (waited < 0 && errno != EINTR)) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        ::usleep(10000);
    }
}

} // namespace

bool isReserveAnswer(const std::string& output) noexcept
{
    return output == "ok";
}

std::optional<std::string> runReserveCommand(std::chrono::milliseconds limit)
{
    // A fixed command line: nothing from outside goes into it.
    const Utils::details::ExecVector argv = Utils::details::makeArgumentVector("/bin/sh", {"-c", "LANG=C fly-dmctl reserve"});
    Utils::details::Pipe output = Utils::details::makePipe();
    if (!output.readEnd) {
        return std::nullopt;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        return std::nullopt;
    }
    if (child == 0) {
        // Its own process group, so that a time-out ends whatever it started.
        ::setpgid(0, 0);
        if (!Utils::details::placeDescriptor(output.writeEnd.get(), STDOUT_FILENO)) {
            ::_exit(127);
        }
        ::execv("/bin/sh", argv.get());
        ::_exit(127);
    }
    ::setpgid(child, child);
    output.writeEnd.reset();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const std::optional<std::string> answer = readAnswer(output.readEnd.get(), deadline);
    if (!reapBefore(child, deadline)) {
        // The unreaped child keeps its pid, and so its group's id, from reuse.
        ::kill(-child, SIGKILL);
        ::kill(child, SIGKILL);
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        return std::nullopt;
    }
    return answer;
}

bool isReserveOk() noexcept
{
    try {
        const std::optional<std::string> answer = runReserveCommand(kReserveTimeLimit);
        return answer && isReserveAnswer(*answer);
    } catch (...) {
        return false;
    }
}

} // namespace LockScreen
