#include "core/GlobalConfig.h"

#include <filesystem>
#include <map>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/Constants.h"
#include "core/CurrentException.h"
#include "core/KestrixException.h"
#include "token/CaFile.h"
#include "utils/Files.h"
#include "utils/TrustedFile.h"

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

// None only when there is no file. One that is there but cannot be read
// or holds no certificate is an error: a later save must not take it for
// "none" and remove it. PEM text is kept as written; a DER certificate or
// a PKCS#7 bundle is taken as the PEM text of its certificates.
std::string readCaBundle()
{
    std::error_code error;
    const fs::file_status status = fs::symlink_status(kCaCertificatesPath, error);
    if (status.type() == fs::file_type::not_found) {
        return {};
    }
    std::string text;
    try {
        // Refused before OpenSSL opens it by name: no FIFO to wait on, no
        // file anyone but root could have put there.
        Utils::openTrustedFile(kCaCertificatesPath);
        text = isValidCaFile(kCaCertificatesPath) ? Utils::readTrustedFile(kCaCertificatesPath)
                                                  : readCaCertificates(kCaCertificatesPath);
    } catch (...) {
        throw GlobalConfigError(
            appendExceptionText(std::string("Couldn't read the CA certificates file ") + kCaCertificatesPath, ": "));
    }
    if (text.empty()) {
        throw GlobalConfigError(std::string("Couldn't read the CA certificates file ") + kCaCertificatesPath +
                                ": no certificate in it");
    }
    // A single DER certificate's PEM text ends without a line feed.
    if (text.back() != '\n') {
        text += '\n';
    }
    return text;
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
    GlobalConfig config = parse(Utils::readTrustedFile(kGlobalConfigPath));
    // Read whatever the domain type: a save after a change of one field
    // keeps the bundle as it was.
    config.caCertificates = readCaBundle();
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
