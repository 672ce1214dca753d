// The stand-ins of tests/cli/standins for the system tools that need
// systemd, installed at their system places in the sandbox: each records
// its calls, one line of arguments per call, and answers as scripted.
#pragma once

#include <filesystem>
#include <string>

#include "SandboxSystem.h"

namespace KestrixTest {

inline const std::filesystem::path kSystemctlState = "/var/lib/systemctl-standin";
inline const std::filesystem::path kHostnamectlState = "/var/lib/hostnamectl-standin";

// Installs the stand-in and forgets the calls and answers of earlier tests.
inline void installStandin(const std::string& name, const std::filesystem::path& state)
{
    installFile(std::filesystem::path(KESTRIX_STANDINS) / name, "/usr/bin/" + name, 0755);
    std::filesystem::remove_all(state);
}

inline std::string standinCalls(const std::filesystem::path& state)
{
    return std::filesystem::exists(state / "calls") ? readText(state / "calls") : std::string();
}

inline std::string systemctlCalls()
{
    return standinCalls(kSystemctlState);
}

inline std::string hostnamectlCalls()
{
    return standinCalls(kHostnamectlState);
}

// Every call fails.
inline void failSystemctl()
{
    writeText(kSystemctlState / "fail", "");
}

// Only the call with exactly these arguments fails.
inline void failSystemctlCall(const std::string& arguments)
{
    writeText(kSystemctlState / ("fail " + arguments), "");
}

// What "systemctl show -pId display-manager" prints.
inline void setDisplayManagerShown(const std::string& output)
{
    writeText(kSystemctlState / "display-manager", output);
}

} // namespace KestrixTest
