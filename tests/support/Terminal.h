// Runs code or a program with a pseudo-terminal as its controlling terminal
// and standard streams, and types into it as a person would: each step
// waits for a text to appear, then sends its keys (a line with its "\n",
// kEndOfInput, kInterrupt). Output line feeds are not turned into "\r\n".
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace KestrixTest {

inline const std::string kEndOfInput = "\x04"; // Ctrl-D at the start of a line
inline const std::string kInterrupt = "\x03";  // Ctrl-C

struct TerminalStep {
    std::string awaited;
    std::string keys;
};

struct TerminalRun {
    // The exit code, or 128 + the signal that ended the child.
    int status = -1;
    // Everything the terminal showed: output, error and echoed keys.
    std::string shown;
    // Whether the terminal echoed when the child had ended.
    bool echoAtEnd = false;
    // Steps whose text never appeared; their keys were not sent.
    std::size_t stepsLeft = 0;
};

namespace details {

inline void prepareChildTerminal()
{
    termios settings{};
    if (::tcgetattr(STDIN_FILENO, &settings) == 0) {
        settings.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &settings);
    }
}

inline void writeKeys(int terminal, const std::string& keys)
{
    std::size_t sent = 0;
    while (sent < keys.size()) {
        const ssize_t count = ::write(terminal, keys.data() + sent, keys.size() - sent);
        if (count <= 0) {
            return;
        }
        sent += static_cast<std::size_t>(count);
    }
}

// Reads until the child has closed the terminal or the time is up, taking
// the steps in order; then collects the child.
inline TerminalRun driveTerminal(int terminal, pid_t child, const std::vector<TerminalStep>& steps,
                                 std::chrono::seconds limit)
{
    TerminalRun run;
    std::size_t next = 0;
    std::size_t searchFrom = 0;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        while (next < steps.size()) {
            const auto found = run.shown.find(steps[next].awaited, searchFrom);
            if (found == std::string::npos) {
                break;
            }
            searchFrom = found + steps[next].awaited.size();
            writeKeys(terminal, steps[next].keys);
            ++next;
        }
        pollfd readable{terminal, POLLIN, 0};
        if (::poll(&readable, 1, 200) <= 0) {
            continue;
        }
        char buffer[1024];
        const ssize_t got = ::read(terminal, buffer, sizeof buffer);
        if (got <= 0) {
            break; // EIO: every copy of the child's side is closed
        }
        run.shown.append(buffer, static_cast<std::size_t>(got));
    }
    // The terminal closes just before the child is done ending.
    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
        ::poll(nullptr, 0, 10);
    }
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        run.shown += "\n[killed: the time ran out]";
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    termios settings{};
    // On Linux the master reports the terminal's own settings.
    run.echoAtEnd = ::tcgetattr(terminal, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
    run.stepsLeft = steps.size() - next;
    ::close(terminal);
    return run;
}

} // namespace details

// The body runs in a child process of this one; its result is the child's
// exit code. Use no test assertions inside: print what the test checks.
inline TerminalRun runOnTerminal(const std::function<int()>& body, const std::vector<TerminalStep>& steps,
                                 std::chrono::seconds limit = std::chrono::seconds(60))
{
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    int terminal = -1;
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child < 0) {
        throw std::runtime_error("forkpty failed");
    }
    if (child == 0) {
        details::prepareChildTerminal();
        int code = 1;
        try {
            code = body();
        } catch (const std::exception& error) {
            std::cout << "[uncaught: " << error.what() << "]" << std::endl;
        } catch (...) {
            std::cout << "[uncaught exception]" << std::endl;
        }
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        ::_exit(code);
    }
    return details::driveTerminal(terminal, child, steps, limit);
}

// The program with its arguments, found in PATH when the name has no slash.
inline TerminalRun runProgramOnTerminal(const std::vector<std::string>& argv, const std::vector<TerminalStep>& steps,
                                        std::chrono::seconds limit = std::chrono::seconds(60))
{
    std::vector<char*> arguments;
    for (const auto& argument : argv) {
        arguments.push_back(const_cast<char*>(argument.c_str()));
    }
    arguments.push_back(nullptr);
    std::cout.flush();
    std::cerr.flush();
    int terminal = -1;
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child < 0) {
        throw std::runtime_error("forkpty failed");
    }
    if (child == 0) {
        details::prepareChildTerminal();
        ::execvp(arguments[0], arguments.data());
        std::perror("execvp");
        ::_exit(127);
    }
    return details::driveTerminal(terminal, child, steps, limit);
}

} // namespace KestrixTest
