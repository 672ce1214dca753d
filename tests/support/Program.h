// Runs one of the suite's programs from a test: started with posix_spawn,
// its standard error collected in a file, stopped with a signal, its exit
// status waited for with a limit.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace KestrixTest {

class Program {
public:
    // The child gets the temporary file as its standard error and otherwise this process's
    // environment; posix_spawnp looks up a name without a slash in PATH.
    explicit Program(std::vector<std::string> argv)
    {
        char name[] = "/tmp/kestrix-program-XXXXXX";
        errors_ = ::mkstemp(name);
        errorsPath_ = name;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, errors_, STDERR_FILENO);
        std::vector<char*> args;
        // argv is taken by value, so these writable pointers into its strings stay valid through
        // the spawn.
        for (auto& arg : argv) {
            args.push_back(arg.data());
        }
        args.push_back(nullptr);
        const int rc = ::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            throw std::runtime_error("cannot start " + argv[0]);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    ~Program()
    {
        // Once status_ is set the child has been reaped and its pid may belong to another process,
        // so only an unreaped child is killed.
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(errors_);
        ::unlink(errorsPath_.c_str());
    }

    pid_t pid() const { return pid_; }
    void signal(int number) const { ::kill(pid_, number); }

    // The exit status, or -1 after a signal or when the time runs out.
    int wait(std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!status_) {
            int raw = 0;
            const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
            if (done == pid_) {
                // waitpid hands out a child's status only once, so it is kept for later calls:
                // exit code 3 is stored as 3, death by SIGTERM as -1.
                status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                // status_ stays empty, so the child goes on and a later wait() can still collect
                // it.
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return *status_;
    }

    bool running()
    {
        if (status_) {
            return false;
        }
        int raw = 0;
        // This check reaps an ended child too, and a later wait() then returns the stored status
        // at once.
        if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            return false;
        }
        return true;
    }

    std::string errors() const
    {
        // Opening the file anew by its path leaves alone the write offset that the child shares
        // with errors_.
        std::ifstream in(errorsPath_);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    pid_t pid_ = -1;
    int errors_ = -1;
    std::string errorsPath_;
    std::optional<int> status_;
};

// Polls until the condition holds or the time is up.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition comes before the clock, so it is tested at least once even with a zero limit.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace KestrixTest
