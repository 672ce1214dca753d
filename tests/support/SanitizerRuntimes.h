// The sanitizer runtimes this test process runs with, as an LD_PRELOAD list
// (each followed by ":"), so that an uninstrumented program such as
// pamtester can load a module built with the sanitizers. Empty in a plain
// build.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace KestrixTest {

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
        if ((name.rfind("libasan.so", 0) == 0 || name.rfind("libubsan.so", 0) == 0)
            && std::find(found.begin(), found.end(), path) == found.end()) {
            found.push_back(path);
        }
    }
    std::string list;
    for (const auto& path : found) {
        list += path + ":";
    }
    // The address sanitizer binds its crypt interceptor when it starts; a
    // libcrypt that pam_unix loads later leaves it calling a null pointer.
    if (!list.empty()) {
        list += "libcrypt.so.1:";
    }
    return list;
}

// What runs a program of the host (useradd, chpasswd, userdel) outside
// pam_wrapper: its PAM stacks may load a module of this build, which then
// needs the sanitizer runtimes loaded first.
inline std::string hostProgramPrefix()
{
    return "env -u PAM_WRAPPER LD_PRELOAD='" + sanitizerRuntimes() +
           "' ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0 ";
}

} // namespace KestrixTest
