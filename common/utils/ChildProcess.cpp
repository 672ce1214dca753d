/*
 * Supplies the steps for running another program and talking to it. The argument and environment
 * tables and the path lookups allocate, so they belong before a fork; the child then places its
 * descriptors, resets signals, closes what it inherited and executes, or reports the error and
 * exits, with no allocation on that way. The parent's side makes the pipes, holds signals back,
 * writes the input and waits for the child. Most system failures come back as return values,
 * because much of this runs where an exception could not be handled.
 */
#include "utils/ChildProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <set>

#include "utils/SanitizerRuntime.h"

extern char** environ;

namespace Utils::details {

namespace {

// Both the lookups below and the PATH of the fixed environment use this list, so a child searches
// the same directories unless an override replaces PATH.
constexpr const char* kFixedPath = "/usr/sbin:/usr/bin:/sbin:/bin";

// Kernels before close_range: the descriptors the process's own list in
// /proc shows, read with getdents64 (opendir would allocate).
bool closeListedDescriptors(unsigned first, unsigned last) noexcept
{
    const int directory = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) {
        return false;
    }
    // The kernel writes whole dirent64 records here, so the buffer needs their alignment for the
    // cast below.
    alignas(dirent64) char buffer[4096];
    bool complete = true;
    while (true) {
        const long count = ::syscall(SYS_getdents64, directory, buffer, sizeof buffer);
        if (count <= 0) {
            // Zero is the end of the list; a negative count is a failure, and the false result
            // sends closeRange to the last resort.
            complete = count == 0;
            break;
        }
        for (long offset = 0; offset < count;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
            // Records vary in length, so the step comes from the record itself.
            offset += entry->d_reclen;
            unsigned number = 0;
            const char* digit = entry->d_name;
            for (; *digit >= '0' && *digit <= '9'; ++digit) {
                number = number * 10 + static_cast<unsigned>(*digit - '0');
            }
            // "." and ".." are no descriptors.
            if (digit != entry->d_name && *digit == '\0' && number >= first && number <= last
                && number != static_cast<unsigned>(directory)) {
                ::close(static_cast<int>(number));
            }
        }
    }
    ::close(directory);
    return complete;
}

// The last resort: every number up to the process's limit.
void closeEveryDescriptor(unsigned first, unsigned last) noexcept
{
    rlimit limit{};
    // 1,048,576 bounds the loop when the limit is unknown, infinite or higher. With a limit of
    // 1024 and first at 3, the numbers 3 to 1023 are closed.
    rlim_t end = 1U << 20;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < end) {
        end = limit.rlim_cur;
    }
    for (rlim_t fd = first; fd < end && fd <= last; ++fd) {
        ::close(static_cast<int>(fd));
    }
}

void closeRange(unsigned first, unsigned last) noexcept
{
    // An empty range is normal: a kept descriptor 3 asks for 3 to 2.
    if (first > last) {
        return;
    }
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, first, last, 0) == 0) {
        return;
    }
#endif
    if (!closeListedDescriptors(first, last)) {
        closeEveryDescriptor(first, last);
    }
}

} // namespace

// The pointers lead into the strings of items_, and a short string may hold its characters inside
// itself. So items_ must be complete before the first pointer is taken and must not grow or change
// afterwards.
ExecVector::ExecVector(std::vector<std::string> items) : items_(std::move(items))
{
    pointers_.reserve(items_.size() + 1);
    for (auto& item : items_) {
        pointers_.push_back(item.data());
    }
    // The exec calls find the end of the table by this null.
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
        // An entry without "=" counts as a name as a whole, since substr then takes the full text.
        if (!replaced.contains(std::string(text.substr(0, text.find('='))))) {
            items.emplace_back(text);
        }
    }
    for (const auto& [name, value] : overrides) {
        items.push_back(name + "=" + value);
    }
    return ExecVector(std::move(items));
}

// Takes nothing from environ directly: the base is PATH, LC_ALL and what
// sanitizerRuntimeEnvironment gives. An override first removes the variable of its name, so each
// overridden name appears once and the last value given wins.
ExecVector makeFixedEnvironment(const std::vector<std::pair<std::string, std::string>>& overrides)
{
    std::vector<std::pair<std::string, std::string>> variables{{"PATH", kFixedPath},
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

std::string findInFixedPath(const std::string& program)
{
    // A name with a slash comes back unchecked; whether it exists shows only when it is used. An
    // empty result means not found.
    if (program.find('/') != std::string::npos) {
        return program;
    }
    if (program.empty()) {
        return {};
    }
    const std::string_view directories(kFixedPath);
    // The last directory has no colon after it, so min turns npos into the length. The starts are
    // 0, 10, 19 and 25; the next, 30, is past the length of 29 and ends the loop.
    for (std::size_t start = 0; start <= directories.size();) {
        const std::size_t end = std::min(directories.find(':', start), directories.size());
        const std::string candidate = std::string(directories.substr(start, end - start)) + "/" + program;
        struct stat status {};
        if (::stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return {};
}

bool presentInFixedPath(const std::string& program)
{
    const std::string_view directories(kFixedPath);
    for (std::size_t start = 0; start <= directories.size();) {
        const std::size_t end = std::min(directories.find(':', start), directories.size());
        const std::string candidate = std::string(directories.substr(start, end - start)) + "/" + program;
        struct stat status {};
        // Absence needs proof: lstat counts even a dangling link as present, and so does an error
        // such as EACCES, which leaves the question open.
        if (::lstat(candidate.c_str(), &status) == 0 || (errno != ENOENT && errno != ENOTDIR)) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

Pipe makePipe() noexcept
{
    int ends[2];
    // The flag is set in the same call, so a program started by another thread at this moment
    // cannot inherit the ends. A failure gives an empty Pipe.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return {};
    }
    return {FileDescriptor(ends[0]), FileDescriptor(ends[1])};
}

// dup2 gives a copy without close-on-exec and closes whatever target was before. For equal numbers
// it does nothing and would leave the flag set, hence the separate case.
bool placeDescriptor(int fd, int target) noexcept
{
    if (fd == target) {
        // Already in place; only the close-on-exec flag must go.
        return ::fcntl(fd, F_SETFD, 0) == 0;
    }
    return ::dup2(fd, target) == target;
}

// Blocks signals for the calling thread until the object goes; the saved mask is put back, so
// blocks can nest.
AllSignalsBlock::AllSignalsBlock() noexcept
{
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previousMask_);
}

AllSignalsBlock::~AllSignalsBlock()
{
    ::pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

// Ignored signals and the mask survive an exec, so both are reset. The actions go first:
// unblocking earlier could let a waiting signal run a handler inherited from the parent.
void resetSignals() noexcept
{
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal) {
        // The C library refuses its own signals, the kernel SIGKILL and
        // SIGSTOP: those keep their default anyway.
        ::sigaction(signal, &defaultAction, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Walks the kept descriptors in ascending order and closes the gaps. For 7 and 5 it closes 3 to 4,
// then 6, then everything from 8 on. A kept value below 3, such as -1, or one given twice is
// passed over.
void closeInheritedDescriptors(int kept, int alsoKept) noexcept
{
    constexpr int kFirst = STDERR_FILENO + 1;
    int next = kFirst;
    for (const int fd : {std::min(kept, alsoKept), std::max(kept, alsoKept)}) {
        if (fd >= next) {
            closeRange(static_cast<unsigned>(next), static_cast<unsigned>(fd) - 1);
            next = fd + 1;
        }
    }
    closeRange(static_cast<unsigned>(next), ~0U);
}

// Returns only on failure, with the reason in errno. The empty path with AT_EMPTY_PATH runs the
// very file that is open, whatever its name leads to now.
void executeDescriptor(int program, char* const* argv, char* const* envp) noexcept
{
    ::syscall(SYS_execveat, program, "", argv, envp, AT_EMPTY_PATH);
    // ENOENT with the file there: a script, whose interpreter would open
    // /dev/fd/<program> after the close-on-exec closed it.
    if (errno == ENOENT && ::fcntl(program, F_SETFD, 0) == 0) {
        ::syscall(SYS_execveat, program, "", argv, envp, AT_EMPTY_PATH);
    }
}

void exitChild(const char* message, int error, int exitCode) noexcept
{
    // Unlike strerror, this neither translates nor needs a buffer, which suits a child just
    // forked; it gives null for an unknown number.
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

// A write may take only part: of 10 bytes, 4 now and the other 6 on the next turn. With SIGPIPE
// blocked, a reader that has gone gives false instead of ending the process.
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
    // Noted before blocking, so that the destructor can tell an earlier SIGPIPE, which is not its
    // own to take, from one raised meanwhile.
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    sigset_t sigpipe;
    sigemptyset(&sigpipe);
    sigaddset(&sigpipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &sigpipe, &previousMask_);
}

SigpipeBlock::~SigpipeBlock()
{
    // A SIGPIPE raised during the block is taken off here, before the old mask returns; otherwise
    // it would be delivered at that moment.
    if (!wasPending_) {
        sigset_t pending;
        sigemptyset(&pending);
        ::sigpending(&pending);
        if (sigismember(&pending, SIGPIPE) == 1) {
            sigset_t sigpipe;
            sigemptyset(&sigpipe);
            sigaddset(&sigpipe, SIGPIPE);
            // A zero timeout makes sigtimedwait return at once if the signal has already gone
            // elsewhere.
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
        // Only an interrupted wait is repeated; another failure gives -1 with errno left for the
        // caller, and status then holds nothing to read.
        if (result >= 0 || errno != EINTR) {
            return result < 0 ? -1 : 0;
        }
    }
}

} // namespace Utils::details
