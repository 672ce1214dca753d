/*
 * Works out where the module was loaded from and derives its state directory from that, unless the
 * environment names one.
 */
#include "testtoken/module/Locator.h"

#include <cstdlib>
#include <system_error>

#include <dlfcn.h>

namespace TestToken {

const std::filesystem::path& loadedModulePath()
{
    static const std::filesystem::path path = [] {
        Dl_info info{};
        // Asking for the address of a function in this module yields the file that contains it.
        if (::dladdr(reinterpret_cast<void*>(&loadedModulePath), &info) == 0 || !info.dli_fname)
            return std::filesystem::path();
        return std::filesystem::path(info.dli_fname);
    }();
    return path;
}

std::optional<std::filesystem::path> locateStateRoot()
{
    // A variable that is set but empty counts as unset.
    if (const char* dir = std::getenv(kStateDirVariable); dir && *dir)
        return std::filesystem::path(dir);
    const auto& module = loadedModulePath();
    if (module.empty())
        return std::nullopt;
    std::filesystem::path beside = module;
    // Appends without a separator, so /lib/a.so becomes /lib/a.so.d.
    beside += ".d";
    std::error_code error;
    if (std::filesystem::is_directory(beside, error))
        return beside;
    return std::nullopt;
}

} // namespace TestToken
