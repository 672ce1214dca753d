// The host configuration's parser on any text, as it finds the file the
// configure command wrote or someone edited: nothing but GlobalConfigError
// escapes, and a configuration read is saved and read again unchanged.
#include <cstdint>
#include <string>

#include "core/Constants.h"
#include "core/GlobalConfig.h"
#include "core/KestrixException.h"
#include "FuzzCheck.h"

namespace {

bool sameSettings(const Kestrix::GlobalConfig& left, const Kestrix::GlobalConfig& right)
{
    return left.hostId == right.hostId && left.systemGui == right.systemGui && left.domainType == right.domainType
           && left.originalGreeter == right.originalGreeter
           && left.originalAuthselectProfile == right.originalAuthselectProfile;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    Kestrix::GlobalConfig config;
    try {
        config = Kestrix::GlobalConfig::parse(text);
    } catch (const Kestrix::GlobalConfigError&) {
        return 0;
    }
    // As save() writes it: the banner, then the JSON.
    const std::string json = config.toJson();
    const auto again = Kestrix::GlobalConfig::parse(Kestrix::kGeneratedFileBannerSlashes + json);
    check(sameSettings(again, config));
    check(again.toJson() == json);
    return 0;
}
