// Running helper commands from tests.
#pragma once

#include <array>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <sys/wait.h>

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

inline bool isRoot() { return ::geteuid() == 0; }

} // namespace KestrixTest

#define KESTRIX_REQUIRE_ROOT()                         \
    do {                                               \
        if (!::KestrixTest::isRoot()) {                \
            GTEST_SKIP() << "needs root";              \
        }                                              \
    } while (false)

#define KESTRIX_REQUIRE_SANDBOX()                                   \
    do {                                                            \
        if (std::getenv("KESTRIX_SANDBOX") == nullptr) {            \
            GTEST_SKIP() << "runs only inside the test sandbox";    \
        }                                                           \
    } while (false)
