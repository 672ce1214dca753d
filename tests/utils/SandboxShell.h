// For tests that run inside tests/sandbox/kestrix-sandbox: they change /etc
// and friends, which only the sandbox's overlays make harmless.
#pragma once

#include <cstdlib>
#include <stdexcept>
#include <string>

inline bool insideSandbox()
{
    const char* flag = std::getenv("KESTRIX_SANDBOX");
    return flag != nullptr && std::string(flag) == "1";
}

// Runs a set-up command; a failing one throws, so the test reports it.
inline void sandboxShell(const std::string& command)
{
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("set-up command failed: " + command);
    }
}

#define REQUIRE_SANDBOX()                                                        \
    do {                                                                         \
        if (!insideSandbox()) {                                                  \
            GTEST_SKIP() << "changes system files: run through kestrix-sandbox"; \
        }                                                                        \
    } while (false)
