/*
 * Checks token names before they become part of a path; the token file, lock and call log paths
 * all pass through tokenDir.
 */
#include "testtoken/state/StateLayout.h"

#include <algorithm>
#include <stdexcept>

namespace TestToken {

bool StateLayout::isValidTokenName(const std::string& name)
{
    // Both dot names pass the character test below but would lead to another directory.
    if (name.empty() || name == "." || name == "..")
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'
            || c == '_' || c == '-';
    });
}

std::filesystem::path StateLayout::tokenDir(const std::string& name) const
{
    if (!isValidTokenName(name))
        throw std::invalid_argument("bad test token name \"" + name + "\"");
    return tokensDir() / name;
}

} // namespace TestToken
