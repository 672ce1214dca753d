// The forwarding module over SoftHSM2 (tests/forwardtoken), which plays a
// maker's library with a SoftHSM2 token: the built file, and a copy of it
// put where a loader looks, such as the vendor library directory in the
// sandbox. Programs that include this link kestrix_forwardtoken_module.
#pragma once

#include <filesystem>

namespace KestrixTest {

inline std::filesystem::path forwardTokenModulePath()
{
    return KESTRIX_FORWARDTOKEN_MODULE;
}

// A copy, not a link: the scan of the vendor library directory takes each
// file as a library of its own.
inline void installForwardToken(const std::filesystem::path& destination)
{
    std::filesystem::create_directories(destination.parent_path());
    std::filesystem::copy_file(forwardTokenModulePath(), destination, std::filesystem::copy_options::overwrite_existing);
}

} // namespace KestrixTest
