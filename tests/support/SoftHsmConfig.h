// A private SoftHSM2 configuration for one test program: its own token
// directory, named to the library through SOFTHSM2_CONF, so that tests
// never see or touch the host's tokens.
#pragma once

#include "Shell.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace KestrixTest {

inline constexpr const char* kSoftHsmModule = "/usr/lib/softhsm/libsofthsm2.so";

// Writes <directory>/softhsm2.conf over <directory>/tokens and points
// SOFTHSM2_CONF at it; returns the configuration's path.
inline std::filesystem::path useOwnSoftHsmConfig(const std::filesystem::path& directory)
{
    const std::filesystem::path tokens = directory / "tokens";
    const std::filesystem::path config = directory / "softhsm2.conf";
    std::filesystem::create_directories(tokens);
    std::ofstream(config) << "directories.tokendir = " << tokens.string() << "\n"
                          << "objectstore.backend = file\nlog.level = ERROR\nslots.removable = false\n";
    ::setenv("SOFTHSM2_CONF", config.c_str(), 1);
    return config;
}

// A new token in the first free slot; the result carries softhsm2-util's
// output (standard error included).
inline ShellResult initSoftHsmToken(const std::string& label, const std::string& userPin, const std::string& soPin)
{
    return shell("softhsm2-util --init-token --free --label " + shellQuoted(label) + " --pin " + shellQuoted(userPin)
                 + " --so-pin " + shellQuoted(soPin) + " 2>&1");
}

} // namespace KestrixTest
