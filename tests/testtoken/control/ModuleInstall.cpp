/*
 * Copies the built module for the chosen variant to a destination and ties that copy to its state
 * directory through a symbolic link beside it.
 */
#include "testtoken/control/ModuleInstall.h"

namespace TestToken {

std::filesystem::path builtModulePath(ModuleVariant variant)
{
    return variant == ModuleVariant::withVendorLists ? KESTRIX_TESTTOKEN_MODULE : KESTRIX_TESTTOKEN_STANDARD_MODULE;
}

void installModule(const std::filesystem::path& destination, const std::filesystem::path& stateRoot,
                   ModuleVariant variant)
{
    std::filesystem::create_directories(destination.parent_path());
    std::filesystem::copy_file(builtModulePath(variant), destination,
                               std::filesystem::copy_options::overwrite_existing);
    // The suffix is appended, not swapped for the extension: libx.so gets libx.so.d.
    std::filesystem::path link = destination;
    link += ".d";
    // Removes a link left by an earlier install, since creating one over it would fail; the state
    // directory it pointed to is untouched.
    std::filesystem::remove(link);
    // The target is made absolute because a relative one would be resolved from the link's own
    // directory.
    std::filesystem::create_directory_symlink(std::filesystem::absolute(stateRoot), link);
}

} // namespace TestToken
