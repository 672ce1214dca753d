// Finds the state directory of this copy of the module: the directory named by
// KESTRIX_TESTTOKEN_DIR, else "<path of the module file>.d" beside the module.
#pragma once

#include <filesystem>
#include <optional>

namespace TestToken {

inline constexpr const char* kStateDirVariable = "KESTRIX_TESTTOKEN_DIR";

// The path this module was loaded from.
const std::filesystem::path& loadedModulePath();

// The state directory, or nothing when neither place names one.
std::optional<std::filesystem::path> locateStateRoot();

} // namespace TestToken
