/*
 * Searches the regular files in /etc/pam.d for an active pam_kestrix line and stops at the first
 * hit.
 */
#include "PamStackState.h"

#include <filesystem>

#include <boost/regex.hpp>

#include "utils/Files.h"

namespace fs = std::filesystem;

namespace Kestrix {

bool pamStacksLoadTheModule()
{
    static const boost::regex moduleLine(R"(^[ \t]*[^#\s][^\n]*\bpam_kestrix\.so\b)");
    // With the error code, a missing or unreadable directory gives an empty loop and the answer
    // false instead of an exception.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/etc/pam.d", error)) {
        // The nested services the module runs never load it themselves.
        if (entry.path().filename().string().rfind("kestrix-", 0) == 0 || !fs::is_regular_file(entry.path())) {
            continue;
        }
        if (boost::regex_search(Utils::readFile(entry.path()), moduleLine)) {
            return true;
        }
    }
    return false;
}

} // namespace Kestrix
