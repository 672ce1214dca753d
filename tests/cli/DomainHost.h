// A host joined to a domain, at the real paths in the sandbox: sssd's
// configuration, Kerberos' krb5.conf and a systemctl stand-in that records
// its calls; the suite's domain files start absent.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "SandboxSystem.h"
#include "Shell.h"
#include "Standins.h"
#include "configurators/DomainConfigurator.h"

namespace KestrixTest {

// An sssd configuration of one IPA domain, as a joined host has it.
inline const std::string kOneDomainSssdConfig = "[sssd]\n"
                                                "services = nss, pam\n"
                                                "domains = example.org\n"
                                                "\n"
                                                "[domain/example.org]\n"
                                                "id_provider = ipa\n"
                                                "ipa_domain = example.org\n"
                                                "ipa_server = ipa.example.org\n";

inline const std::string kOneRealmKrb5Config = "[libdefaults]\n"
                                               "    default_realm = EXAMPLE.ORG\n"
                                               "\n"
                                               "[realms]\n"
                                               "    EXAMPLE.ORG = {\n"
                                               "        kdc = kdc.example.org\n"
                                               "    }\n";

class DomainHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        KESTRIX_REQUIRE_SANDBOX();
        namespace fs = std::filesystem;
        installStandin("systemctl", kSystemctlState);
        fs::remove_all("/etc/sssd");
        for (const char* path : {Kestrix::DomainPaths::kKrb5Settings, Kestrix::DomainPaths::kP11KitModule}) {
            fs::remove(path);
        }
        writeText(Kestrix::DomainPaths::kKrb5Config, kOneRealmKrb5Config);
    }

    static void writeSssdConfig(const std::filesystem::path& path, const std::string& text)
    {
        writeText(path, text);
        ::chmod(path.c_str(), 0600);
    }
    static void failSystemctl() { KestrixTest::failSystemctl(); }
    static std::string systemctlCalls() { return KestrixTest::systemctlCalls(); }
    // None of the suite's domain files is there.
    static void expectNoSuiteFiles()
    {
        namespace fs = std::filesystem;
        using namespace Kestrix::DomainPaths;
        EXPECT_FALSE(fs::exists(kSssdDropIn));
        EXPECT_FALSE(fs::exists(kKrb5Settings));
        EXPECT_FALSE(fs::exists(kP11KitModule));
    }
};

} // namespace KestrixTest
