#include "utils/ChildProcess.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <set>

#include "utils/SanitizerRuntime.h"

extern char** environ;

namespace Utils::details {

ExecVector::ExecVector(std::vector<std::string> items) : items_(std::move(items))
{
    pointers_.reserve(items_.size() + 1);
    for (auto& item : items_) {
        pointers_.push_back(item.data());
    }
    pointers_.push_back(nullptr);
}

ExecVector makeArgumentVector(const std::string& program, const std::vector<std::string>& arguments)
{
    std::vector<std::string> items;
    items.reserve(arguments.size() + 1);
    items.push_back(program);
    items.insert(items.end(), arguments.begin(), arguments.end());
    return ExecVector(std::move(items));
}

ExecVector makeEnvironment(const std::vector<std::pair<std::string, std::string>>& overrides)
{
    std::set<std::string> replaced;
    for (const auto& [name, value] : overrides) {
        replaced.insert(name);
    }
    std::vector<std::string> items;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        if (!replaced.contains(std::string(text.substr(0, text.find('='))))) {
            items.emplace_back(text);
        }
    }
    for (const auto& [name, value] : overrides) {
        items.push_back(name + "=" + value);
    }
    return ExecVector(std::move(items));
}

ExecVector makeFixedEnvironment(const std::vector<std::pair<std::string, std::string>>& overrides)
{
    std::vector<std::pair<std::string, std::string>> variables{{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"},
                                                               {"LC_ALL", "C"}};
    for (auto& variable : sanitizerRuntimeEnvironment()) {
        variables.push_back(std::move(variable));
    }
    for (const auto& [name, value] : overrides) {
        std::erase_if(variables, [&name](const auto& variable) { return variable.first == name; });
        variables.emplace_back(name, value);
    }
    std::vector<std::string> items;
    for (const auto& [name, value] : variables) {
        items.push_back(name + "=" + value);
    }
    return ExecVector(std::move(items));
}

Pipe makePipe() noexcept
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return {};
    }
    return {FileDescriptor(ends[0]), FileDescriptor(ends[1])};
}

bool placeDescriptor(int fd, int target) noexcept
{
    if (fd == target) {
        // Already in place; only the close-on-exec flag must go.
        return ::fcntl(fd, F_SETFD, 0) == 0;
    }
    return ::dup2(fd, target) == target;
}

void exitChild(const char* message, int error, int exitCode) noexcept
{
    const char* reason = ::strerrordesc_np(error);
    const std::string_view parts[] = {message, ": ", reason != nullptr ? reason : "Unknown error", "\n"};
    for (const auto part : parts) {
        // Best effort: there is nobody left to tell about a failed write.
        if (::write(STDERR_FILENO, part.data(), part.size()) < 0) {
            break;
        }
    }
    ::_exit(exitCode);
}

bool writeAll(int fd, std::string_view text) noexcept
{
    const SigpipeBlock noSigpipe;
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

SigpipeBlock::SigpipeBlock() noexcept
{
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    sigset_t sigpipe;
    sigemptyset(&sigpipe);
    sigaddset(&sigpipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &sigpipe, &previousMask_);
}

SigpipeBlock::~SigpipeBlock()
{
    if (!wasPending_) {
        sigset_t pending;
        sigemptyset(&pending);
        ::sigpending(&pending);
        if (sigismember(&pending, SIGPIPE) == 1) {
            sigset_t sigpipe;
            sigemptyset(&sigpipe);
            sigaddset(&sigpipe, SIGPIPE);
            const timespec noWait{};
            while (::sigtimedwait(&sigpipe, nullptr, &noWait) < 0 && errno == EINTR) {
            }
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

int waitForChild(pid_t pid, int* status) noexcept
{
    while (true) {
        const pid_t result = ::waitpid(pid, status, 0);
        if (result >= 0 || errno != EINTR) {
            return result < 0 ? -1 : 0;
        }
    }
}

} // namespace Utils::details
