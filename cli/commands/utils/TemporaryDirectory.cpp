/*
 * Makes a uniquely named directory with mkdtemp and removes it with the object, ignoring a failed
 * removal since a destructor must not throw.
 */
#include "commands/utils/TemporaryDirectory.h"

#include <stdlib.h>

#include <stdexcept>
#include <system_error>
#include <vector>

namespace Kestrix {

TemporaryDirectory::TemporaryDirectory(const std::string& prefix)
{
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    std::string pattern = ((error ? std::filesystem::path("/tmp") : base) / (prefix + "XXXXXX")).string();
    // mkdtemp overwrites the six X's in place, so it needs a writable, null-terminated buffer.
    std::vector<char> text(pattern.begin(), pattern.end());
    text.push_back('\0');
    if (::mkdtemp(text.data()) == nullptr) {
        throw std::runtime_error("Can't create temp dir to collect kestrix logs");
    }
    path_ = text.data();
}

TemporaryDirectory::~TemporaryDirectory()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

} // namespace Kestrix
