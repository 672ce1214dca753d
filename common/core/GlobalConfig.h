// The host's settings in /etc/kestrix/kestrix.conf and its CA bundle.
#pragma once

#include <string>

namespace Kestrix {

enum class DomainType { Ipa = 0, AldPro = 1, Ad = 2, Samba = 3, RosAdd = 4, RedAdm = 5, None = 6 };

const std::string& domainTypeName(DomainType type);
DomainType parseDomainType(const std::string& name);

struct GlobalConfig {
    std::string hostId;
    bool systemGui = false;
    DomainType domainType = DomainType::None;
    std::string originalGreeter;
    std::string originalAuthselectProfile;
    // Text of /etc/kestrix/ca.pem; not part of the JSON.
    std::string caCertificates;
    // False only in the default record that stands for a configuration
    // file that could not be read; not part of the JSON.
    bool valid = true;

    bool operator==(const GlobalConfig&) const = default;

    static bool exists();
    static GlobalConfig load();
    static GlobalConfig parse(const std::string& json);

    std::string toJson() const;
    void save() const;
};

} // namespace Kestrix
