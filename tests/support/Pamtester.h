// pamtester, the PAM client of the system, run from a test that drives PAM
// under pam_wrapper: it inherits the wrapper's settings and the service
// directory. pamtester is no sanitizer build, so a sanitized module needs
// the runtimes this process runs with loaded first.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Shell.h"

namespace KestrixTest {

// The sanitizer runtimes mapped into this process, as an LD_PRELOAD list
// with a trailing colon; empty in other builds.
inline std::string sanitizerRuntimes()
{
    std::ifstream maps("/proc/self/maps");
    std::vector<std::string> found;
    for (std::string line; std::getline(maps, line);) {
        const auto slash = line.find('/');
        if (slash == std::string::npos) {
            continue;
        }
        const std::string path = line.substr(slash);
        const std::string name = std::filesystem::path(path).filename();
        if ((name.rfind("libasan.so", 0) == 0 || name.rfind("libubsan.so", 0) == 0) &&
            std::find(found.begin(), found.end(), path) == found.end()) {
            found.push_back(path);
        }
    }
    std::string list;
    for (const auto& path : found) {
        list += path + ":";
    }
    return list;
}

// "pamtester <service> <user> <operations>", its answers to the prompts
// read from the input lines; the output and error streams together.
inline ShellResult pamtester(const std::string& service, const std::string& user, const std::string& operations,
                             const std::string& input = "")
{
    const char* preload = std::getenv("LD_PRELOAD");
    return shell("printf %s " + shellQuoted(input) + " | LD_PRELOAD=" +
                 shellQuoted(sanitizerRuntimes() + (preload != nullptr ? preload : "")) +
                 " ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0 " KESTRIX_PAMTESTER " " + service + " " +
                 user + " " + operations + " 2>&1");
}

} // namespace KestrixTest
