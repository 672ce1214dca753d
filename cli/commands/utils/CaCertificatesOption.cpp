/*
 * Checks the kind of file at the given path before the reader opens it, and turns an empty result
 * into SetupError.
 */
#include "commands/utils/CaCertificatesOption.h"

#include <filesystem>

#include "core/KestrixException.h"
#include "token/CaFile.h"

namespace fs = std::filesystem;

namespace Kestrix {

std::string readGivenCaCertificates(const std::string& path)
{
    std::error_code error;
    // A symbolic link passes without a look at its target.
    if (path.empty() || (!fs::is_symlink(fs::symlink_status(path, error)) && !fs::is_regular_file(path, error))) {
        throw SetupError("Invalid path to CA certificates");
    }
    std::string certificates = readCaCertificates(path);
    if (certificates.empty()) {
        throw SetupError("Couldn't read the specified CA certificates");
    }
    return certificates;
}

} // namespace Kestrix
