// Where the built test module is, and how a test puts a copy of it where a
// loader looks, such as the suite's vendor library directory in the sandbox.
#pragma once

#include <filesystem>

namespace TestToken {

enum class ModuleVariant {
    withVendorLists,  // exports C_EX_GetFunctionListExtended and JC_GetFunctionList
    standardOnly,     // exports C_GetFunctionList alone
};

std::filesystem::path builtModulePath(ModuleVariant variant = ModuleVariant::withVendorLists);

// Copies the built module to the destination and links "<destination>.d" to
// the state directory, where that copy finds it. Each copy is a file of its
// own, so that several copies loaded by one process are separate modules
// (one may play the maker's library, another the other vendor's).
void installModule(const std::filesystem::path& destination, const std::filesystem::path& stateRoot,
                   ModuleVariant variant = ModuleVariant::withVendorLists);

} // namespace TestToken
