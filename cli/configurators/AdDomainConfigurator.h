// The domain configurator of Active Directory-like domains: PKINIT settings
// naming the domain's KDC and realm, sssd's group-policy map for the suite's
// nested services and a certificate mapping by user principal name, then
// everything the IPA-like configurator does.
#pragma once

#include <string>

#include "DomainConfigurator.h"

namespace Kestrix {

// The host's DNS domain; SetupError when the host has none.
std::string getDnsDomainName();

namespace details {

class AdDomainConfigurator : public DomainConfigurator {
public:
    void runConfigure() override;
    void addSssdOptions(const Ini::Tree& current, Ini::Tree& dropIn) const override;
};

} // namespace details
} // namespace Kestrix
