#include "utils/SanitizerRuntime.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#if defined(__SANITIZE_ADDRESS__)
#define KESTRIX_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define KESTRIX_SANITIZED 1
#endif
#endif

namespace Utils::details {

std::vector<std::pair<std::string, std::string>> sanitizerRuntimeEnvironment()
{
#if defined(KESTRIX_SANITIZED)
    std::ifstream maps("/proc/self/maps");
    std::vector<std::string> runtimes;
    for (std::string line; std::getline(maps, line);) {
        const auto slash = line.find('/');
        if (slash == std::string::npos) {
            continue;
        }
        const std::string path = line.substr(slash);
        const std::string name = std::filesystem::path(path).filename();
        if ((name.starts_with("libasan.so") || name.starts_with("libubsan.so"))
            && std::find(runtimes.begin(), runtimes.end(), path) == runtimes.end()) {
            runtimes.push_back(path);
        }
    }
    if (runtimes.empty()) {
        return {};
    }
    std::string preload;
    for (const auto& path : runtimes) {
        preload += path + ":";
    }
    // The runtime binds its crypt interceptor at start; a libcrypt loaded
    // later by pam_unix would leave it calling a null pointer.
    preload += "libcrypt.so.1";
    // The host program's own leaks are not this build's to report.
    return {{"LD_PRELOAD", preload}, {"ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0"}};
#else
    return {};
#endif
}

} // namespace Utils::details
