// Domain accounts' certificate logon: sssd's options in a drop-in of the
// suite's own, Kerberos PKINIT pointed at the suite's CA bundle through an
// included file, and the wrapper module registered with p11-kit for
// p11_child. Unconfigure takes all of it away again.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Configurator.h"
#include "core/GlobalConfig.h"
#include "core/Ini.h"

namespace Kestrix {

namespace DomainPaths {
inline constexpr const char* kSssdMainConfig = "/etc/sssd/sssd.conf";
inline constexpr const char* kSssdDropIns = "/etc/sssd/conf.d/*.conf";
inline constexpr const char* kSssdDropIn = "/etc/sssd/conf.d/50-kestrix.conf";
inline constexpr const char* kKrb5Config = "/etc/krb5.conf";
inline constexpr const char* kKrb5Settings = "/etc/krb5-kestrix.conf";
inline constexpr const char* kP11KitModule = "/usr/share/p11-kit/modules/kestrix.module";
} // namespace DomainPaths

// Tried in order; one existing file is enough.
inline const std::vector<std::string> kPkinitPluginPatterns = {
    "/usr/lib/*/krb5/plugins/preauth/pkinit.so",
    "/usr/lib*/krb5/plugins/preauth/pkinit.so",
};

class DomainConfigurator : public Configurator {
public:
    DomainConfigurator() noexcept : Configurator("Domain") {}

    void runConfigure() override;
    // Throws only when a file cannot be removed or rewritten.
    void runUnconfigure() override;

    // Sets the suite's keys in the drop-in tree, keeping the host's own list
    // items of the keys it extends.
    virtual void addSssdOptions(const Ini::Tree& current, Ini::Tree& dropIn) const;

protected:
    void writeSssdDropIn() const;
    void configureKerberos() const;
};

// Empty for DomainType::None.
std::unique_ptr<Configurator> makeDomainConfigurator(DomainType type);

// The host's sssd configuration, main file and drop-ins; SetupError when it
// cannot be read or names no domain.
Ini::Tree loadSssdConfigurationWithDomains();
std::vector<std::string> readSssdDomains(const Ini::Tree& configuration);
std::vector<std::string> findKrb5Realms(const std::string& krb5Config);
// The text without the lines that include the suite's Kerberos settings;
// every other byte stays.
std::string withoutKrb5Include(const std::string& krb5Config);
// The p11-kit module file that offers the wrapper module to p11_child alone.
void writeP11KitModuleFile();
// Quiet: a failing restart prints nothing. Never throws for a failed restart.
void restartSssd(bool quiet);

} // namespace Kestrix
