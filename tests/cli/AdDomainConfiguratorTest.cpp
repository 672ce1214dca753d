// The Active Directory domain configurator in the sandbox: the host's real
// dnsdomainname in a UTS namespace of its own (its name in /etc/hosts), the
// real dig answered by dnsmasq in a private network namespace, sssd's files
// written and checked by sssctl.
#include <sched.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CaptureFd.h"
#include "DomainHost.h"
#include "FileModes.h"
#include "PrivateNetwork.h"
#include "configurators/AdDomainConfigurator.h"
#include "core/Constants.h"
#include "core/KestrixException.h"

namespace Kestrix::details {
namespace {

namespace fs = std::filesystem;
using namespace DomainPaths;
using KestrixTest::modeOf;
using KestrixTest::readText;
using KestrixTest::writeText;

// The namespaces and the name server for the whole program.
class AdNetwork : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Outside the sandbox ready_ stays false, so the tests are skipped and the real host keeps
        // its network and name.
        if (!KestrixTest::insideSandbox()) {
            return;
        }
        // The order matters: sethostname runs only once the UTS namespace is this process's own,
        // or it would rename the machine around it. The 5 is the length of "host1".
        ready_ = KestrixTest::enterPrivateNetwork() && ::unshare(CLONE_NEWUTS) == 0
                 && ::sethostname("host1", 5) == 0;
        if (ready_) {
            // One KDC for example.org and two for two.example.org, which
            // SeveralKdcsGiveTheFirstAnswer asks for. A domain without a record here, such as
            // nowhere.test, serves as the failing lookup.
            dns_ = std::make_unique<KestrixTest::PrivateDns>(std::vector<KestrixTest::SrvRecord>{
                {"_kerberos._tcp.example.org", "dc1.example.org", 88, 0},
                {"_kerberos._tcp.two.example.org", "kdc1.two.example.org", 88, 0},
                {"_kerberos._tcp.two.example.org", "kdc2.two.example.org", 88, 10},
            });
            ready_ = dns_->running();
        }
    }
    void TearDown() override { dns_.reset(); }

    // Static, so the fixture can ask without holding a pointer to the environment.
    static bool ready() { return ready_; }

private:
    std::unique_ptr<KestrixTest::PrivateDns> dns_;
    static inline bool ready_ = false;
};

// Runs while the program's globals are initialised, before the first test starts. The variable
// exists only to make that call happen; googletest takes ownership of the environment and deletes
// it.
[[maybe_unused]] const auto* const kNetwork = ::testing::AddGlobalTestEnvironment(new AdNetwork);

// The blank after the comma in the GPO list is deliberate input: the drop-in is expected to carry
// the same two entries without it, followed by the suite's own.
const std::string kAdHostSssdConfig = "[sssd]\n"
                                      "domains = example.org\n"
                                      "services = nss, pam\n"
                                      "\n"
                                      "[domain/example.org]\n"
                                      "id_provider = ad\n"
                                      "ad_domain = example.org\n"
                                      "ad_gpo_map_interactive = +gdm-smartcard, -sshd\n";

// The leading blank is part of the value: the expected line starts with "maprule=
// (|(userPrincipal=".
const std::string kCertmapRule =
    " (|(userPrincipal={subject_principal})(userPrincipalName={subject_principal})"
    "(samAccountName={subject_principal.short_name}))";

class AdDomainConfiguratorTest : public KestrixTest::DomainHost {
protected:
    void SetUp() override
    {
        DomainHost::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be asked for here
        // before going on.
        if (IsSkipped()) {
            return;
        }
        if (!AdNetwork::ready()) {
            GTEST_SKIP() << "needs private network and UTS namespaces";
        }
        setHostName("host1.example.org");
    }

    // Decides what dnsdomainname prints: host1 resolves to the first name on its line, so
    // host1.example.org gives example.org. Passing plain "host1" leaves the host without a domain.
    static void setHostName(const std::string& fullName)
    {
        writeText("/etc/hosts", "127.0.0.1 localhost\n127.0.1.1 " + fullName + " host1\n");
    }

    AdDomainConfigurator configurator_;
};

TEST_F(AdDomainConfiguratorTest, ExampleOrgHostGetsItsKdcRealmAndSssdMaps)
{
    writeSssdConfig(kSssdMainConfig, kAdHostSssdConfig);
    configurator_.configureWithRollback();

    // Compared as whole text, so that the order of the two [libdefaults] blocks and the blank line
    // between them count as well. The realm is the DNS domain in upper case: example.org gives
    // EXAMPLE.ORG.
    EXPECT_EQ(readText(kKrb5Settings), kGeneratedFileBanner + "[libdefaults]\n"
                                                              "pkinit_kdc_hostname = dc1.example.org\n"
                                                              "pkinit_eku_checking = kpServerAuth\n"
                                                              "default_realm = EXAMPLE.ORG\n"
                                                              "canonicalize = True\n"
                                                              "\n"
                                                              "[libdefaults]\n"
                                                              "pkinit_anchors = FILE:/etc/kestrix/ca.pem\n"
                                                              "[realms]\n"
                                                              "EXAMPLE.ORG = {\n"
                                                              "    pkinit_anchors = FILE:/etc/kestrix/ca.pem\n"
                                                              "    pkinit_pool = FILE:/etc/kestrix/ca.pem\n"
                                                              "}\n");
    // Read-only even for its owner.
    EXPECT_EQ(modeOf(kKrb5Settings), 0444u);

    const std::string dropIn = readText(kSssdDropIn);
    // Stops at the [sssd] header; what follows is checked only by its section names and by sssctl
    // below. The host's own GPO entries stay first and in their order.
    const std::string expectedHead = kGeneratedFileBanner
                                     + "[domain/example.org]\n"
                                       "ad_gpo_map_interactive=+gdm-smartcard,-sshd,+kestrix-sss-cert,"
                                       "+kestrix-sss-passwd\n"
                                       "use_fully_qualified_names=True\n"
                                       "cache_credentials=True\n"
                                       "krb5_store_password_if_offline=True\n"
                                       "krb5_auth_timeout=30\n"
                                       "[certmap/example.org/upn]\n"
                                       "matchrule=<SAN>^.*@.*$\n"
                                       "maprule="
                                     + kCertmapRule
                                     + "\n"
                                       "domains=example.org\n"
                                       "priority=5\n"
                                       "[sssd]\n";
    // A drop-in shorter than the expected head yields a shorter string and fails the comparison;
    // nothing is read past its end.
    EXPECT_EQ(dropIn.substr(0, expectedHead.size()), expectedHead);
    std::vector<std::string> sections;
    for (const auto& [name, keys] : Ini::parse(dropIn)) {
        sections.push_back(name);
    }
    EXPECT_EQ(sections, (std::vector<std::string>{"domain/example.org", "certmap/example.org/upn", "sssd", "pam",
                                                  "prompting/password/kestrix-sss-passwd", "prompting/2fa/fly-dm",
                                                  "prompting/2fa/lightdm"}));
    // Lets sssd's own tool judge the result, since matching the expected text does not prove that
    // sssd knows the options.
    const auto check = KestrixTest::run({"sssctl", "config-check"});
    EXPECT_EQ(check.status, 0) << check.output;
}

TEST_F(AdDomainConfiguratorTest, TwoDomainsGetTheirSectionsInOrder)
{
    // Listed as b before a, so that keeping the configured order can be told from sorting by name.
    writeSssdConfig(kSssdMainConfig, "[sssd]\ndomains = b.example.org, a.example.org\n");
    configurator_.configureWithRollback();
    std::vector<std::string> sections;
    Ini::Tree dropIn = Ini::parse(readText(kSssdDropIn));
    for (const auto& [name, keys] : dropIn) {
        sections.push_back(name);
    }
    // Keeps the two domain and two certmap sections and drops the common ones after them. With
    // fewer than four sections it pads with empty names, and the comparison then fails.
    sections.resize(4);
    EXPECT_EQ(sections, (std::vector<std::string>{"domain/b.example.org", "domain/a.example.org",
                                                  "certmap/b.example.org/upn", "certmap/a.example.org/upn"}));
    for (const char* domain : {"a.example.org", "b.example.org"}) {
        EXPECT_EQ(Ini::getValue(dropIn, std::string("certmap/") + domain + "/upn", "domains"), domain);
        // With no GPO list in sssd's configuration, the value holds just the suite's two entries,
        // without a comma in front.
        EXPECT_EQ(Ini::getValue(dropIn, std::string("domain/") + domain, "ad_gpo_map_interactive"),
                  "+kestrix-sss-cert,+kestrix-sss-passwd");
    }
}

TEST_F(AdDomainConfiguratorTest, SeveralKdcsGiveTheFirstAnswer)
{
    // The sssd domain stays example.org below; the KDC lookup and the realm follow the host's
    // name.
    setHostName("host1.two.example.org");
    writeSssdConfig(kSssdMainConfig, kAdHostSssdConfig);
    configurator_.configureWithRollback();
    // The block before the IPA-like configurator's own.
    const std::string text = readText(kKrb5Settings).substr(kGeneratedFileBanner.size());
    // Cuts before the blank line that precedes the second block, because that block has a
    // [libdefaults] section too and only the first one is under test.
    const Ini::Tree settings = Ini::parse(text.substr(0, text.find("\n\n[")));
    const std::string kdc = Ini::getValue(settings, "libdefaults", "pkinit_kdc_hostname");
    // DNS does not fix the order of the records in an answer, so either name is right.
    EXPECT_TRUE(kdc == "kdc1.two.example.org" || kdc == "kdc2.two.example.org") << kdc;
    EXPECT_EQ(Ini::getValue(settings, "libdefaults", "default_realm"), "TWO.EXAMPLE.ORG");
}

TEST_F(AdDomainConfiguratorTest, FailuresLeaveNoFile)
{
    struct Case {
        const char* name;
        const char* hostName;
        const char* sssdConfig;
        const char* message;
    };
    // Each row fails one step later than the row before: no domain from dnsdomainname, then a
    // domain whose KDC lookup finds no record, then an empty domains list in sssd's configuration.
    const Case cases[] = {
        {"no DNS domain", "host1", kAdHostSssdConfig.c_str(), "Can't determine domain name"},
        {"no KDC record", "host1.nowhere.test", kAdHostSssdConfig.c_str(), "Can't determine kdc hostname"},
        // The KDC settings were written; the rollback removes them.
        {"no sssd domain", "host1.example.org", "[sssd]\ndomains =\n",
         "Application couldn't be configured. Join PC to a domain first"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Sets the fixture up again for every row, on top of googletest's own call. TearDown still
        // runs just once, after the loop.
        SetUp();
        setHostName(testCase.hostName);
        writeSssdConfig(kSssdMainConfig, testCase.sssdConfig);
        try {
            configurator_.configureWithRollback();
            ADD_FAILURE() << "configure succeeded";
        } catch (const SetupError& error) {
            // The message is compared in full, so a row that fails at another step than its own is
            // noticed.
            EXPECT_STREQ(error.what(), testCase.message);
        }
        expectNoSuiteFiles();
        // The host's own Kerberos configuration must come out with its original text, not merely
        // without the suite's files.
        EXPECT_EQ(readText(kKrb5Config), KestrixTest::kOneRealmKrb5Config);
    }
}

TEST_F(AdDomainConfiguratorTest, TheDomainNameComesWithoutItsLineFeed)
{
    // The command ends its output with a line feed. The expected name has none, and neither do the
    // realm and host names built from it. The name itself comes from the fixture's SetUp.
    EXPECT_EQ(getDnsDomainName(), "example.org");
}

} // namespace
} // namespace Kestrix::details
