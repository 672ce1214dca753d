/*
 * Creates a uniquely named directory by letting mkdtemp fill in the pattern's X's, throws if that
 * fails, and on destruction deletes the tree while ignoring errors.
 */
#include "TemporaryDirectory.h"

#include <cerrno>
#include <string>
#include <system_error>

#include <stdlib.h>

namespace TestToken {

TemporaryDirectory::TemporaryDirectory()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrix-testtoken-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

} // namespace TestToken
