#include "core/GlobalConfig.h"

#include <filesystem>
#include <map>

#include <nlohmann/json.hpp>

#include "core/Constants.h"
#include "core/CurrentException.h"
#include "core/KestrixException.h"
#include "token/CaFile.h"
#include "utils/Files.h"

namespace fs = std::filesystem;

namespace Kestrix {

namespace {

const std::map<DomainType, std::string> kDomainTypeNames = {
    {DomainType::Ipa, "ipa"},     {DomainType::AldPro, "aldpro"}, {DomainType::Ad, "ad"},
    {DomainType::Samba, "samba"}, {DomainType::RosAdd, "rosadd"}, {DomainType::RedAdm, "redadm"},
    {DomainType::None, "none"},
};

// A present member must have the right type; json::value() would quietly
// convert or throw, so read it by hand.
template <typename T>
T member(const nlohmann::json& object, const char* key, T fallback)
{
    const auto it = object.find(key);
    return it == object.end() ? fallback : it->template get<T>();
}

std::string readCaCertificates()
{
    try {
        if (isValidCaFile(kCaCertificatesPath)) {
            return Utils::readFile(kCaCertificatesPath);
        }
    } catch (const std::exception&) {
        // A missing or unreadable bundle just means none.
    }
    return {};
}

} // namespace

const std::string& domainTypeName(DomainType type)
{
    return kDomainTypeNames.at(type);
}

DomainType parseDomainType(const std::string& name)
{
    for (const auto& [type, typeName] : kDomainTypeNames) {
        if (typeName == name) {
            return type;
        }
    }
    throw KestrixException("Incorrect domain type");
}

bool GlobalConfig::exists()
{
    return fs::exists(kGlobalConfigPath);
}

GlobalConfig GlobalConfig::load()
{
    if (!exists()) {
        throw KestrixException("Can't find kestrix configuration file");
    }
    GlobalConfig config = parse(Utils::readFile(kGlobalConfigPath));
    if (config.domainType != DomainType::None) {
        config.caCertificates = readCaCertificates();
    }
    return config;
}

GlobalConfig GlobalConfig::parse(const std::string& json)
{
    try {
        const auto object = nlohmann::json::parse(json, nullptr, true, true);
        if (!object.is_object()) {
            throw std::runtime_error("the top-level value is not an object");
        }
        GlobalConfig config;
        config.hostId = member<std::string>(object, "host_id", "");
        config.systemGui = member<bool>(object, "system_gui", true);
        config.domainType = parseDomainType(member<std::string>(object, "domain_type", "none"));
        config.originalGreeter = member<std::string>(object, "original_greeter", "");
        config.originalAuthselectProfile = member<std::string>(object, "original_authselect_profile", "");
        return config;
    } catch (...) {
        throw GlobalConfigError(appendExceptionText("Couldn't parse the kestrix configuration file", ": "));
    }
}

std::string GlobalConfig::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    object["host_id"] = hostId;
    object["system_gui"] = systemGui;
    if (domainType != DomainType::None) {
        object["domain_type"] = domainTypeName(domainType);
    }
    if (!originalGreeter.empty()) {
        object["original_greeter"] = originalGreeter;
    }
    if (!originalAuthselectProfile.empty()) {
        object["original_authselect_profile"] = originalAuthselectProfile;
    }
    return object.dump(4, ' ', false, nlohmann::json::error_handler_t::strict);
}

void GlobalConfig::save() const
{
    Utils::writeFile(kGlobalConfigPath, kGeneratedFileBannerSlashes + toJson(), true);
    if (!caCertificates.empty()) {
        Utils::writeFile(kCaCertificatesPath, caCertificates, true);
    } else if (fs::is_regular_file(kCaCertificatesPath)) {
        fs::remove(kCaCertificatesPath);
    }
}

} // namespace Kestrix
