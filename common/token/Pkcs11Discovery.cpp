#include "token/Pkcs11Discovery.h"

#include <filesystem>
#include <string>
#include <unordered_map>

#include <boost/algorithm/string/trim.hpp>

#include "core/Constants.h"
#include "core/KestrixException.h"

namespace Kestrix::details {

namespace {

using Library = std::shared_ptr<vondrel::pkcs11::Pkcs11>;

// The file as an acceptable vendor library with its trimmed manufacturer,
// or nothing.
std::optional<std::pair<std::string, Library>> loadVendorLibrary(const std::filesystem::path& path)
{
    auto library = std::make_shared<vondrel::pkcs11::Pkcs11>(path.string());
    if (!library->isInitialized()) {
        return std::nullopt;
    }
    CK_INFO info{};
    library->getFunctionLists().getInfo(&info);
    const std::string manufacturer = boost::algorithm::trim_copy(
        std::string(reinterpret_cast<const char*>(info.manufacturerID), sizeof info.manufacturerID));
    const TokenVendor* vendor = kSupportedTokenVendors.find(manufacturer);
    if (vendor == nullptr || !versionAtLeast(info.libraryVersion, vendor->minLibraryVersion)) {
        return std::nullopt;
    }
    return std::make_pair(manufacturer, std::move(library));
}

} // namespace

std::vector<Library> scanPkcs11Directory()
{
    const std::filesystem::path directory(kPkcs11LibraryDir);
    if (!std::filesystem::is_directory(std::filesystem::status(directory))) {
        throw Pkcs11NotFoundException();
    }

    std::unordered_map<std::string, Library> libraries;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(directory)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        try {
            auto accepted = loadVendorLibrary(entry.path());
            // The first library of a vendor stays. A later one may be the
            // same file under another name, sharing the module that the
            // first one initialised; releasing the first would finalise the
            // module under the one kept.
            if (accepted) {
                libraries.try_emplace(std::move(accepted->first), std::move(accepted->second));
            }
        } catch (...) {
            // Not a usable library: the next file.
        }
    }

    if (libraries.empty()) {
        throw Pkcs11NotFoundException();
    }
    std::vector<Library> result;
    result.reserve(libraries.size());
    for (auto& [manufacturer, library] : libraries) {
        result.push_back(std::move(library));
    }
    return result;
}

} // namespace Kestrix::details
