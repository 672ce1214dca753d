// The domain configurator of IPA-like hosts at the real paths in the
// sandbox: the sssd drop-in (checked by sssctl), the Kerberos settings read
// by libkrb5 through the include line, the p11-kit module file, the way
// back to the administrator's own krb5.conf, and the refusals that come
// before anything is written.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CaptureFd.h"
#include "DomainHost.h"
#include "FileModes.h"
#include "core/Constants.h"
#include "configurators/AdDomainConfigurator.h"
#include "core/KestrixException.h"
#include "utils/Files.h"

namespace Kestrix {
namespace {

namespace fs = std::filesystem;
using namespace DomainPaths;
using KestrixTest::CaptureFd;
using KestrixTest::modeOf;
using KestrixTest::readText;
using KestrixTest::run;
using KestrixTest::writeText;

// The banner is another unit's global: read when the test runs.
std::string oneDomainDropIn()
{
    // Compared byte for byte, so key order matters. The host's "nss, pam" comes back as "nss,pam",
    // and the domain section takes its name from the host's domains list. The
    // pam_p11_allowed_services literals join into one line of the file, as they hold no line feed
    // until after -fly-wm.
    return kGeneratedFileBanner + "[sssd]\n"
                                                            "services=nss,pam\n"
                                                            "certificate_verification=soft_ocsp,soft_crl\n"
                                                            "[pam]\n"
                                                            "pam_cert_auth=True\n"
                                                            "pam_cert_db_path=/etc/kestrix/ca.pem\n"
                                                            "pam_p11_allowed_services=+kestrix-sss-cert, -login, "
                                                            "-su, -su-l, -gdm-smartcard, -gdm-password, -kdm, "
                                                            "-sudo, -sudo-i, -gnome-screensaver, -fly-dm, -fly-wm\n"
                                                            "p11_child_timeout=30\n"
                                                            "[domain/example.org]\n"
                                                            "use_fully_qualified_names=True\n"
                                                            "cache_credentials=True\n"
                                                            "krb5_store_password_if_offline=True\n"
                                                            "krb5_auth_timeout=30\n"
                                                            "[prompting/password/kestrix-sss-passwd]\n"
                                                            "password_prompt=Password:\n"
                                                            "[prompting/2fa/fly-dm]\n"
                                                            "first_prompt=First Factor:\n"
                                                            "second_prompt=Second Factor:\n"
                                                            "[prompting/2fa/lightdm]\n"
                                                            "first_prompt=First Factor:\n"
                                                            "second_prompt=Second Factor:\n";
}

// Ends inside an open [realms] section, so the realm blocks can simply be appended. On a host
// whose krb5.conf names no realm the generated file stops here.
const std::string kSettingsHead = "[libdefaults]\npkinit_anchors = FILE:/etc/kestrix/ca.pem\n[realms]\n";
// The block for one realm found in the host's krb5.conf. The two-realm test derives its second
// block from this text by replacing the leading realm name.
const std::string kExampleRealmBlock = "EXAMPLE.ORG = {\n"
                                       "    pkinit_anchors = FILE:/etc/kestrix/ca.pem\n"
                                       "    pkinit_pool = FILE:/etc/kestrix/ca.pem\n"
                                       "}\n";

// The fixture puts the joined host back before each test. Tests that loop over a table share one
// host and one configurator between their cases, and have to reset what a case leaves behind.
class DomainConfiguratorTest : public KestrixTest::DomainHost {
protected:
    DomainConfigurator configurator_;
};

// The values libkrb5 reads for a relation, one a line.
std::string krb5Values(const std::vector<std::string>& relation)
{
    // Each element of the relation's path is an argument of its own: section, realm, key. The exit
    // status is dropped, so a failing helper shows up as output that differs from the expected
    // values.
    std::vector<std::string> command{KESTRIX_KRB5_PROFILE_VALUES};
    command.insert(command.end(), relation.begin(), relation.end());
    return run(command).output;
}

TEST_F(DomainConfiguratorTest, OneDomainHostGetsItsFilesAndSssdIsRestarted)
{
    writeSssdConfig(kSssdMainConfig, KestrixTest::kOneDomainSssdConfig);
    // Captures the descriptor rather than std::cerr, so that messages of child processes such as
    // systemctl count too. A configure that succeeds must print nothing there.
    CaptureFd errors(2, CaptureFd::Target::File);
    configurator_.configureWithRollback();
    EXPECT_EQ(errors.finish(), "");

    EXPECT_EQ(readText(kSssdDropIn), oneDomainDropIn());
    EXPECT_EQ(modeOf(kSssdDropIn), 0400u);
    // The text comparison proves what was written; this lets sssd's own checker judge whether the
    // sections and keys of that text are valid beside the main file.
    const auto check = run({"sssctl", "config-check"});
    EXPECT_EQ(check.status, 0) << check.output;

    EXPECT_EQ(readText(kKrb5Settings), kGeneratedFileBanner + kSettingsHead + kExampleRealmBlock);
    EXPECT_EQ(modeOf(kKrb5Settings), 0444u);
    // The include line goes in front of the host's text, which follows unchanged to the byte. That
    // is what lets unconfigure give the file back by dropping one line.
    EXPECT_EQ(readText(kKrb5Config), "include /etc/krb5-kestrix.conf\n" + KestrixTest::kOneRealmKrb5Config);
    EXPECT_EQ(modeOf(kKrb5Config), 0644u);
    // libkrb5 has to merge two definitions of the same realm: pkinit_anchors comes from the
    // included file, kdc from the host's own block. Asking for both shows that neither hides the
    // other.
    EXPECT_EQ(krb5Values({"realms", "EXAMPLE.ORG", "pkinit_anchors"}), "FILE:/etc/kestrix/ca.pem\n");
    EXPECT_EQ(krb5Values({"realms", "EXAMPLE.ORG", "kdc"}), "kdc.example.org\n");

    // The expected text ends without a line feed after p11_child; adding one to the generated file
    // would fail this comparison.
    EXPECT_EQ(readText(kP11KitModule),
              kGeneratedFileBanner + "module: /opt/belmoco/kestrix/lib/kestrix-pkcs11-wrapper.so\n"
                                     "priority: 9\n"
                                     "enable-in: p11_child");
    EXPECT_EQ(modeOf(kP11KitModule), 0444u);
    // The rollback run's unconfigure restarts it too.
    EXPECT_EQ(systemctlCalls(), "restart sssd\nrestart sssd\n");
}

TEST_F(DomainConfiguratorTest, TheDomainListsThatAreAcceptedAndRefused)
{
    struct Case {
        const char* name;
        const char* mainFile; // nullptr: none
        const char* dropIn;   // conf.d/10-join.conf; nullptr: none
        std::vector<std::string> domainSections; // empty: refused
    };
    // In the first case "a, b,,c" splits into "a", " b", "" and "c"; trimming and dropping the
    // empty piece leaves a, b and c. In the third the drop-in's list replaces the main one instead
    // of extending it, so "old" gets no section and the order b, a is kept.
    const Case cases[] = {
        {"pieces trimmed, empty ones dropped", "[sssd]\ndomains = a, b,,c\n", nullptr,
         {"domain/a", "domain/b", "domain/c"}},
        {"the list only in a drop-in", nullptr, "[sssd]\ndomains = example.org\n", {"domain/example.org"}},
        {"a drop-in's list wins", "[sssd]\ndomains = old\n", "[sssd]\ndomains = b, a\n", {"domain/b", "domain/a"}},
        {"empty list", "[sssd]\ndomains =\n", nullptr, {}},
        {"commas and blanks only", "[sssd]\ndomains = , ,,\n", nullptr, {}},
        {"no sssd configuration", nullptr, nullptr, {}},
        {"unparsable", "[sssd\ndomains = a\n", nullptr, {}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // gtest runs SetUp once for the whole test, so each case calls it again. Without this the
        // main file of the first case would still be there in the second, which needs the list to
        // come from the drop-in alone, and the case without any configuration would find one.
        SetUp();
        if (testCase.mainFile != nullptr) {
            writeSssdConfig(kSssdMainConfig, testCase.mainFile);
        }
        if (testCase.dropIn != nullptr) {
            writeSssdConfig("/etc/sssd/conf.d/10-join.conf", testCase.dropIn);
        }
        // An empty expectation doubles as the mark of a refused host, so a case that should
        // succeed must name at least one section.
        if (testCase.domainSections.empty()) {
            // A try block instead of EXPECT_THROW, because the message is checked too. ADD_FAILURE
            // does not leave the test, so the remaining cases still run.
            try {
                configurator_.configureWithRollback();
                ADD_FAILURE() << "configure succeeded";
            } catch (const SetupError& error) {
                EXPECT_STREQ(error.what(), "Application couldn't be configured. Join PC to a domain first");
            }
            // A refusal has to come before the first write: no generated file exists and krb5.conf
            // has no include line.
            expectNoSuiteFiles();
            EXPECT_EQ(readText(kKrb5Config), KestrixTest::kOneRealmKrb5Config);
            continue;
        }
        configurator_.configureWithRollback();
        std::vector<std::string> sections;
        // Sections are collected in the order they stand in the drop-in, so the comparison below
        // also checks the order of the domains. The four keys are the ones oneDomainDropIn() lists
        // under [domain/example.org].
        for (const auto& [name, keys] : Ini::parse(readText(kSssdDropIn))) {
            if (name.starts_with("domain/")) {
                sections.push_back(name);
                EXPECT_EQ(keys.size(), 4u) << name;
            }
        }
        EXPECT_EQ(sections, testCase.domainSections);
    }
}

TEST_F(DomainConfiguratorTest, ListKeysKeepTheHostsItems)
{
    struct Case {
        const char* current; // the [sssd] section's keys
        const char* services;
        const char* certificateVerification;
    };
    // The host's items come first in their own order, then the suite's missing ones. "no_ocsp,
    // soft_crl" already has soft_crl, so just soft_ocsp is appended: "no_ocsp,soft_crl,soft_ocsp".
    // With no services key the suite's own order shows, pam before nss, while a host with "nss"
    // gets "nss,pam".
    const Case cases[] = {
        {"", "pam,nss", "soft_ocsp,soft_crl"},
        {"services = nss, pam, ssh\n", "nss,pam,ssh", "soft_ocsp,soft_crl"},
        {"services = nss\ncertificate_verification = no_ocsp, soft_crl\n", "nss,pam", "no_ocsp,soft_crl,soft_ocsp"},
        {"services = ,pam,,\n", "pam,nss", "soft_ocsp,soft_crl"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.current);
        const Ini::Tree current = Ini::parse(std::string("[sssd]\ndomains = a\n") + testCase.current);
        Ini::Tree dropIn;
        // Works on parsed trees alone, so no case here has to write sssd files or reset the host.
        configurator_.addSssdOptions(current, dropIn);
        EXPECT_EQ(Ini::getValue(dropIn, "sssd", "services"), testCase.services);
        EXPECT_EQ(Ini::getValue(dropIn, "sssd", "certificate_verification"), testCase.certificateVerification);
        // A drop-in's list wins over the main file's. Copying domains into it would pin the list
        // as it was at configure time and hide later changes by the administrator.
        EXPECT_FALSE(Ini::hasKey(dropIn, "sssd", "domains"));
    }
}

TEST(Krb5Realms, TheRealmsOfEveryRealmsSection)
{
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::string> realms;
    };
    // What counts is a block opened directly in a [realms] section. The kdc line lies inside
    // A.ORG's braces and x belongs to [domain_realm], so neither is reported. The second [realms]
    // header is indented and ends in CRLF, and "B.ORG={" has no blanks; both must still be
    // recognized.
    const Case cases[] = {
        {"no realms section", "[libdefaults]\n default_realm = A.ORG\n", {}},
        {"kdc lines are no realms", "[realms]\n A.ORG = {\n  kdc = k.a.org\n  admin_server = k.a.org\n }\n",
         {"A.ORG"}},
        {"two sections", "[realms]\nA.ORG = {\n}\n[domain_realm]\n x = {\n}\n [realms]\r\nB.ORG={\r\n}\r\n",
         {"A.ORG", "B.ORG"}},
        {"a brace on the next line still opens a realm", "[realms]\nA.ORG = {\n}\nB.ORG =\n{\n}\nC.ORG = {\n}\n",
         {"A.ORG", "B.ORG", "C.ORG"}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(findKrb5Realms(testCase.text), testCase.realms);
    }
}

TEST_F(DomainConfiguratorTest, KerberosSettingsWithoutAndWithTwoRealmsSections)
{
    writeSssdConfig(kSssdMainConfig, KestrixTest::kOneDomainSssdConfig);
    // A krb5.conf with a default realm but no [realms] section: default_realm alone yields no
    // block, and the generated file ends after its [realms] header.
    writeText(kKrb5Config, "[libdefaults]\n default_realm = EXAMPLE.ORG\n");
    configurator_.configureWithRollback();
    EXPECT_EQ(readText(kKrb5Settings), kGeneratedFileBanner + kSettingsHead);

    // Replaces the whole file, including the line the first configure put in. The host now has two
    // [realms] sections with one realm each.
    writeText(kKrb5Config, KestrixTest::kOneRealmKrb5Config + "[realms]\nOTHER.ORG = {\n}\n");
    configurator_.configureWithRollback();
    std::string otherBlock = kExampleRealmBlock;
    // The 7 characters replaced are "EXAMPLE", which turns the first line into "OTHER.ORG = {".
    // The paths in the block stay, as both realms use the same certificate file.
    otherBlock.replace(0, 7, "OTHER");
    // The blocks follow the order of the realms in krb5.conf, across section borders.
    EXPECT_EQ(readText(kKrb5Settings), kGeneratedFileBanner + kSettingsHead + kExampleRealmBlock + otherBlock);
    // Configure again started from the unconfigured host: one include line.
    EXPECT_EQ(readText(kKrb5Config),
              "include /etc/krb5-kestrix.conf\n" + KestrixTest::kOneRealmKrb5Config + "[realms]\nOTHER.ORG = {\n}\n");
}

TEST_F(DomainConfiguratorTest, AHostWithoutThePkinitPluginIsRefusedBeforeWriting)
{
    writeSssdConfig(kSssdMainConfig, KestrixTest::kOneDomainSssdConfig);
    // Hidden in the overlay for this test only.
    std::vector<fs::path> hidden;
    for (const auto& pattern : kPkinitPluginPatterns) {
        // The original path is remembered for each plugin, as it is needed to undo the renaming
        // further down.
        for (const auto& plugin : Utils::glob(pattern)) {
            fs::rename(plugin, plugin.string() + ".hidden");
            hidden.push_back(plugin);
        }
    }
    // The expected exception is caught here and ADD_FAILURE does not return, so the loop that
    // brings the plugins back runs whether configure refuses or wrongly succeeds.
    try {
        configurator_.configureWithRollback();
        ADD_FAILURE() << "configure succeeded";
    } catch (const SetupError& error) {
        EXPECT_STREQ(error.what(), "Can't find pkinit plugin. Try to install 'krb5-pkinit' package");
    }
    for (const auto& plugin : hidden) {
        fs::rename(plugin.string() + ".hidden", plugin);
    }
    // If no plugin had been there to hide, the refusal would have proved nothing about this test's
    // change. Checked after the plugins are back in place, like the other expectations.
    EXPECT_FALSE(hidden.empty()) << "krb5-pkinit is missing";
    expectNoSuiteFiles();
    EXPECT_EQ(readText(kKrb5Config), KestrixTest::kOneRealmKrb5Config);
}

TEST_F(DomainConfiguratorTest, AMissingKrb5ConfigFailsAndTheRollbackRemovesTheDropIn)
{
    writeSssdConfig(kSssdMainConfig, KestrixTest::kOneDomainSssdConfig);
    // Unlike the refusals, this fails midway: the sssd side is in order, and the trouble starts at
    // the Kerberos step.
    fs::remove(kKrb5Config);
    EXPECT_THROW(configurator_.configureWithRollback(), std::runtime_error);
    expectNoSuiteFiles();
    // Neither configure nor its rollback may leave a krb5.conf behind on a host that had none.
    EXPECT_FALSE(fs::exists(kKrb5Config));
}

TEST_F(DomainConfiguratorTest, UnconfigureRemovesOnlyTheIncludeLine)
{
    struct Case {
        const char* name;
        std::string before;
        std::string after;
    };
    // The line is matched as a whole directive wherever it stands, with blanks, a tab or CRLF
    // around it, and goes together with its own line ending. In the second case the blank lines on
    // both sides remain, giving two in a row. In the last, the path ending in .conf.d merely
    // starts with the suite's path and has to stay.
    const Case cases[] = {
        {"a moved include line", "a = b\ninclude /etc/krb5-kestrix.conf\nc\n", "a = b\nc\n"},
        {"blank lines around it stay", "a = b\n\ninclude /etc/krb5-kestrix.conf\n\nc\n", "a = b\n\n\nc\n"},
        {"indented, CRLF", "a = b\r\n  include\t/etc/krb5-kestrix.conf \r\nc\r\n", "a = b\r\nc\r\n"},
        {"last line without line feed", "a = b\ninclude /etc/krb5-kestrix.conf", "a = b\n"},
        {"other includes stay", "include /etc/krb5-kestrix.conf.d\ninclude /etc/krb5-kestrix.conf\n",
         "include /etc/krb5-kestrix.conf.d\n"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        writeText(kKrb5Config, testCase.before);
        ::chmod(kKrb5Config, 0640);
        // Mode 0640 and group 1 differ from what the fixture's file has, so a rewrite that creates
        // the file afresh would be noticed below. Were the group not set, that check would mean
        // nothing, hence ASSERT.
        ASSERT_EQ(::chown(kKrb5Config, 0, 1), 0);
        configurator_.runUnconfigure();
        EXPECT_EQ(readText(kKrb5Config), testCase.after);
        struct stat st{};
        ASSERT_EQ(::stat(kKrb5Config, &st), 0);
        // The mask drops the file type bits of st_mode and keeps the permission and set-id bits.
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(st.st_gid, 1u);
    }
}

TEST_F(DomainConfiguratorTest, ConfigureThenUnconfigureGivesTheHostItsFilesBack)
{
    writeSssdConfig(kSssdMainConfig, KestrixTest::kOneDomainSssdConfig);
    // Blank lines at both ends show that removing the include line trims nothing else, even right
    // next to where it was put.
    const std::string krb5Config = "\n\n" + KestrixTest::kOneRealmKrb5Config + "\n";
    writeText(kKrb5Config, krb5Config);
    configurator_.configureWithRollback();
    configurator_.runUnconfigure();
    EXPECT_EQ(readText(kKrb5Config), krb5Config);
    expectNoSuiteFiles();
    EXPECT_EQ(readText(kSssdMainConfig), KestrixTest::kOneDomainSssdConfig);
}

TEST_F(DomainConfiguratorTest, UnconfigureOfANeverConfiguredHostIsSilent)
{
    // The order matters: the second pass removes krb5.conf and nothing restores it for a further
    // one.
    for (const bool withKrb5Config : {true, false}) {
        SCOPED_TRACE(withKrb5Config);
        if (!withKrb5Config) {
            fs::remove(kKrb5Config);
        }
        CaptureFd output(1, CaptureFd::Target::File);
        CaptureFd errors(2, CaptureFd::Target::File);
        configurator_.guardedUnconfigure();
        // Text still held in std::cout's buffer has not reached descriptor 1 yet; without the
        // flush it would escape the check for silence.
        std::cout.flush();
        EXPECT_EQ(errors.finish(), "");
        EXPECT_EQ(output.finish(), "");
        // Unconfigure neither removes a krb5.conf without the include line nor creates a missing
        // one.
        EXPECT_EQ(fs::exists(kKrb5Config), withKrb5Config);
    }
}

TEST_F(DomainConfiguratorTest, AFailingRestartWarnsOnConfigureOnly)
{
    writeSssdConfig(kSssdMainConfig, KestrixTest::kOneDomainSssdConfig);
    failSystemctl();
    CaptureFd errors(2, CaptureFd::Target::File);
    // Must not throw: a restart that fails is a warning, not a reason to roll back, so the drop-in
    // is still there afterwards.
    configurator_.configureWithRollback();
    // systemctl's own message first.
    EXPECT_EQ(errors.finish(), "System has not been booted with systemd as init system (PID 1). Can't operate.\n"
                               "Warning: Can't restart sssd:\nYou have to restart it manually. Or just restart your PC\n");
    EXPECT_TRUE(fs::exists(kSssdDropIn));

    CaptureFd unconfigureErrors(2, CaptureFd::Target::File);
    // The same failure stays silent here, including systemctl's own message.
    configurator_.runUnconfigure();
    EXPECT_EQ(unconfigureErrors.finish(), "");
}

TEST(DomainConfiguratorFactory, EachDomainTypeGetsItsConfigurator)
{
    for (const auto type : {DomainType::Ipa, DomainType::AldPro, DomainType::RosAdd, DomainType::Ad,
                            DomainType::Samba, DomainType::RedAdm, DomainType::None}) {
        SCOPED_TRACE(domainTypeName(type));
        const auto configurator = makeDomainConfigurator(type);
        // The types that must get the AD variant; Ipa, AldPro and RosAdd get a configurator that
        // is not one.
        const bool ad = type == DomainType::Ad || type == DomainType::Samba || type == DomainType::RedAdm;
        if (type == DomainType::None) {
            EXPECT_EQ(configurator, nullptr);
            continue;
        }
        // ASSERT, since the next line dereferences the pointer.
        ASSERT_NE(configurator, nullptr);
        EXPECT_STREQ(configurator->name(), "Domain");
        // Both kinds answer "Domain" to name(), so the dynamic type is what tells them apart.
        EXPECT_EQ(dynamic_cast<details::AdDomainConfigurator*>(configurator.get()) != nullptr, ad);
    }
}

} // namespace
} // namespace Kestrix
