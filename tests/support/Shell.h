// Running helper commands from tests.
#pragma once

#include <array>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace KestrixTest {

struct ShellResult {
    int status;
    std::string output;
};

// Runs the command with /bin/sh and returns its exit status and standard
// output. Only for fixed test commands.
inline ShellResult shell(const std::string& command)
{
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        throw std::runtime_error("popen failed: " + command);
    }
    ShellResult result{};
    std::array<char, 4096> buffer{};
    std::size_t got;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        result.output.append(buffer.data(), got);
    }
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The word as the shell reads it back, whatever characters it holds.
inline std::string shellQuoted(const std::string& word)
{
    std::string quoted = "'";
    for (const char c : word) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// Runs the program with these arguments, each passed on as it is, and
// returns its exit status and its standard output and error, interleaved.
inline ShellResult run(const std::vector<std::string>& arguments)
{
    std::string command = "exec";
    for (const auto& argument : arguments) {
        command += " " + shellQuoted(argument);
    }
    return shell(command + " 2>&1");
}

// Runs a set-up command; a failing one throws with its output, so that the
// test reports it.
inline void setUpShell(const std::string& command)
{
    const ShellResult result = shell(command + " 2>&1");
    if (result.status != 0) {
        throw std::runtime_error("set-up command failed: " + command + "\n" + result.output);
    }
}

inline bool isRoot() { return ::geteuid() == 0; }

// Set by tests/sandbox/kestrix-sandbox, whose private overlays make changes
// to /etc and friends harmless.
inline bool insideSandbox()
{
    const char* flag = std::getenv("KESTRIX_SANDBOX");
    return flag != nullptr && std::string(flag) == "1";
}

} // namespace KestrixTest

#define KESTRIX_REQUIRE_ROOT()                         \
    do {                                               \
        if (!::KestrixTest::isRoot()) {                \
            GTEST_SKIP() << "needs root";              \
        }                                              \
    } while (false)

#define KESTRIX_REQUIRE_SANDBOX()                                   \
    do {                                                            \
        if (!::KestrixTest::insideSandbox()) {                      \
            GTEST_SKIP() << "runs only inside the test sandbox";    \
        }                                                           \
    } while (false)
