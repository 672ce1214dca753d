// Where the monitor finds the system tools it runs: at fixed places only,
// never through PATH, which the session's user (or anything started in the
// session) could point at a program of its own.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace Kestrix {

// The program in /usr/bin or /bin under the root, whichever has it as an
// executable file, /usr/bin first; nothing when neither does.
std::optional<std::string> findSystemProgram(const std::string& name, const std::filesystem::path& root = "/");

} // namespace Kestrix
