/*
 * Adds what Active Directory-like domains need to the general domain configuration: Kerberos
 * settings with the KDC and realm, and sssd options for group policy and certificate mapping. Both
 * overrides do their own part first and then call the base class. The base class's runConfigure()
 * comes back to addSssdOptions() here through a virtual call when it writes the sssd drop-in.
 */
#include "AdDomainConfigurator.h"

#include <algorithm>
#include <locale>

#include "FirstSrvTarget.h"
#include "core/KestrixException.h"
#include "utils/Command.h"
#include "utils/Files.h"

namespace Kestrix {

namespace {

// Works on its own copy with the rules of the global locale: "example.test" gives "EXAMPLE.TEST",
// the usual form of a Kerberos realm.
std::string upperCased(std::string text)
{
    const auto& facet = std::use_facet<std::ctype<char>>(std::locale());
    facet.toupper(text.data(), text.data() + text.size());
    return text;
}

} // namespace

std::string getDnsDomainName()
{
    std::string name = Utils::runCommand("dnsdomainname").output;
    name.erase(std::remove(name.begin(), name.end(), '\n'), name.end());
    if (name.empty()) {
        throw SetupError("Can't determine domain name");
    }
    return name;
}

namespace details {

void AdDomainConfigurator::runConfigure()
{
    const std::string domain = getDnsDomainName();
    const std::string kdc = firstSrvTarget("_kerberos._tcp." + domain);
    if (kdc.empty()) {
        throw SetupError("Can't determine kdc hostname");
    }
    // Has to come before the base class's run, which puts the banner in front of this text and
    // appends its own sections after it.
    Utils::appendToFile(DomainPaths::kKrb5Settings,
                        "[libdefaults]\npkinit_kdc_hostname = " + kdc
                            + "\npkinit_eku_checking = kpServerAuth\ndefault_realm = " + upperCased(domain)
                            + "\ncanonicalize = True\n\n",
                        true);
    DomainConfigurator::runConfigure();
}

void AdDomainConfigurator::addSssdOptions(const Ini::Tree& current, Ini::Tree& dropIn) const
{
    const auto domains = readSssdDomains(current);
    for (const auto& domain : domains) {
        const std::string section = "domain/" + domain;
        Ini::setValue(dropIn, section, "ad_gpo_map_interactive",
                      Ini::getValue(current, section, "ad_gpo_map_interactive"));
        Ini::addListItems(dropIn, section, "ad_gpo_map_interactive", {"+kestrix-sss-cert", "+kestrix-sss-passwd"});
    }
    for (const auto& domain : domains) {
        const std::string section = "certmap/" + domain + "/upn";
        Ini::setValue(dropIn, section, "matchrule", "<SAN>^.*@.*$");
        // The leading blank is sssd's usual form of the rule.
        Ini::setValue(dropIn, section, "maprule",
                      " (|(userPrincipal={subject_principal})(userPrincipalName={subject_principal})"
                      "(samAccountName={subject_principal.short_name}))");
        Ini::setValue(dropIn, section, "domains", domain);
        Ini::setValue(dropIn, section, "priority", "5");
    }
    DomainConfigurator::addSssdOptions(current, dropIn);
}

} // namespace details
} // namespace Kestrix
