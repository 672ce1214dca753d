/*
 * Runs pamtester once as a child process, feeds it the prepared answers and returns its exit
 * status with its standard output and error merged in one text. Two pipes connect the processes,
 * and small owning types close each descriptor once, also when an exception leaves the function.
 * The order after the spawn matters: the parent drops the child's pipe ends, writes the answers,
 * closes the input, reads to the end and only then waits.
 */
#include "Pamtester.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd = -1) noexcept : fd_(fd) {}
    // The source is left at -1, so only one of the two objects closes the descriptor.
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&&) = delete;
    ~Descriptor() { reset(); }

    int get() const noexcept { return fd_; }
    int release() noexcept
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset() noexcept
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = -1;
    }

private:
    int fd_;
};

struct Pipe {
    Descriptor read;
    Descriptor write;
};

Pipe makePipe()
{
    int fds[2];
    // Close-on-exec keeps the original pipe ends out of the child, which gets only the copies made
    // by dup. Otherwise it would hold a write end of its own input and never see its end.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    return Pipe{Descriptor(fds[0]), Descriptor(fds[1])};
}

class SpawnActions {
public:
    SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }

    void dup(int from, int to) { ::posix_spawn_file_actions_adddup2(&actions_, from, to); }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

void writeAll(int fd, const std::string& text)
{
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A closed pipe arrives here as an error only while SIGPIPE is ignored, as startInSandbox
        // arranges; by default the signal would end the process.
        if (n <= 0) {
            return; // the program stopped reading: its status tells
        }
        written += std::size_t(n);
    }
}

std::string readAll(int fd)
{
    std::string text;
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero means that every write end is closed. An error also ends the reading and keeps the
        // text so far.
        if (n <= 0) {
            return text;
        }
        text.append(buffer.data(), std::size_t(n));
    }
}

} // namespace

PamtesterResult authenticateWithPamtester(const std::string& service, const std::string& user,
                                          const std::string& answers)
{
    Pipe input = makePipe();
    Pipe output = makePipe();
    SpawnActions actions;
    actions.dup(input.read.get(), STDIN_FILENO);
    actions.dup(output.write.get(), STDOUT_FILENO);
    actions.dup(output.write.get(), STDERR_FILENO);

    std::vector<std::string> words{KESTRIX_PAMTESTER, service, user, "authenticate"};
    std::vector<char*> argv;
    for (std::string& word : words) {
        // These pointers refer to the strings in words, which must not change or go away before
        // the spawn.
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], actions.get(), nullptr, argv.data(), environ) != 0) {
        throw std::runtime_error("cannot start pamtester");
    }
    input.read.reset();
    // While the parent held this end, readAll would never see the end of the output.
    output.write.reset();
    writeAll(input.write.get(), answers);
    // Gives the child an end of file if it asks for more answers than it was given.
    input.write.reset();

    PamtesterResult result;
    result.output = readAll(output.read.get());
    int raw = 0;
    while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    // An exit code of 7 gives 7; a child ended by a signal gives -1, which no normal exit can
    // produce.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return result;
}

} // namespace bench
