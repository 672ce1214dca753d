// A private X server for one test program: Xvfb on a free display that it
// picks itself (-displayfd), no TCP, no reset when the last client leaves
// (a reset would drop the keymap and root properties between tests), with
// a private XDG_RUNTIME_DIR. DISPLAY names it until the server is stopped,
// by its pid, at the end of the owner's life.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "TempDir.h"

extern char** environ;

namespace KestrixTest {

class XvfbServer {
public:
    XvfbServer()
    {
        ::chmod(runtimeDir_.path().c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", runtimeDir_.path().c_str(), 1);

        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        // dup2 onto a fixed number hands the server the write end without
        // the close-on-exec flag.
        constexpr int kServerFd = 99;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], kServerFd);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> args{"Xvfb", "-displayfd", std::to_string(kServerFd), "-nolisten", "tcp", "-noreset",
                                      "-screen", "0", "1600x1200x24"};
        std::vector<char*> argv;
        for (auto& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        const int rc = ::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        if (rc != 0) {
            ::close(pipeFds[0]);
            throw std::runtime_error("cannot start Xvfb");
        }
        const std::string number = readDisplayNumber(pipeFds[0]);
        ::close(pipeFds[0]);
        if (number.empty()) {
            stop();
            throw std::runtime_error("Xvfb gave no display number");
        }
        display_ = ":" + number;
        ::setenv("DISPLAY", display_.c_str(), 1);
    }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;
    ~XvfbServer() { stop(); }

    const std::string& display() const { return display_; }

private:
    static std::string readDisplayNumber(int fd)
    {
        std::string number;
        pollfd waiting{fd, POLLIN, 0};
        while (::poll(&waiting, 1, 20000) > 0) {
            char c;
            if (::read(fd, &c, 1) != 1 || c == '\n') {
                break;
            }
            number += c;
        }
        return number;
    }

    void stop()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    TempDir runtimeDir_;
    pid_t pid_ = -1;
    std::string display_;
};

} // namespace KestrixTest
