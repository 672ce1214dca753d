// The domain administrator's actions in the sandbox: the real kinit, klist
// and kdestroy against a KDC of the test's own on 127.0.0.1 in a private
// network namespace (dnsmasq answers the LDAP service record), stand-ins for
// ldapsearch, ldapmodify, net and ipa that record what reaches them, and the
// prompts typed at a pseudo-terminal.
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PrivateNetwork.h"
#include "SandboxSystem.h"
#include "Shell.h"
#include "Terminal.h"
#include "configurators/DomainActionExecutor.h"
#include "configurators/Ldif.h"
#include "core/KestrixException.h"

namespace Kestrix {
namespace {

namespace fs = std::filesystem;
using KestrixTest::readText;
using KestrixTest::shell;
using KestrixTest::TerminalRun;
using KestrixTest::TerminalStep;
using KestrixTest::writeText;

// Written by krb5kdc through its -P option and read again in TearDown to stop it.
constexpr const char* kKdcPidFile = "/run/kestrix-test-krb5kdc.pid";
const fs::path kStandinState = "/var/lib/directory-standin";
// Both passwords hold blanks, so one that is split or trimmed on its way to a tool shows up in the
// recorded input.
const std::string kAdminPassword = "Admin pass 1";
const std::string kUserPassword = "User pass 1";

// The KDC's address is fixed here and DNS lookups for it are off, so Kerberos does not depend on
// the name server, whose only configured record is the LDAP one.
const std::string kKrb5Config = "[libdefaults]\n"
                                "    default_realm = EXAMPLE.ORG\n"
                                "    dns_lookup_kdc = false\n"
                                "    dns_lookup_realm = false\n"
                                "    rdns = false\n"
                                "[realms]\n"
                                "    EXAMPLE.ORG = {\n"
                                "        kdc = 127.0.0.1\n"
                                "    }\n";
// The stash file holds the master key that "kdb5_util create -s" saves, which lets krb5kdc start
// without asking for it.
const std::string kKdcConfig = "[kdcdefaults]\n"
                               "    kdc_ports = 88\n"
                               "    kdc_tcp_ports = 88\n"
                               "[realms]\n"
                               "    EXAMPLE.ORG = {\n"
                               "        database_name = /var/lib/krb5kdc/principal\n"
                               "        key_stash_file = /etc/krb5kdc/stash\n"
                               "    }\n";

// The KDC, its principals and the name server, for the whole program.
class DomainNetwork : public ::testing::Environment {
public:
    // Runs once, before the first test. On an early return ready_ stays false and the
    // DomainActions tests skip themselves, while the tests of the plain functions still run.
    void SetUp() override
    {
        if (!KestrixTest::insideSandbox() || !KestrixTest::enterPrivateNetwork()) {
            return;
        }
        dns_ = std::make_unique<KestrixTest::PrivateDns>(
            std::vector<KestrixTest::SrvRecord>{{"_ldap._tcp.example.org", "dc1.example.org", 389, 0}});
        writeText("/etc/krb5.conf", kKrb5Config);
        writeText("/etc/krb5kdc/kdc.conf", kKdcConfig);
        // kdb5_util refuses to create a database that already exists, so the remains of an earlier
        // run have to go first.
        fs::remove_all("/var/lib/krb5kdc");
        fs::create_directories("/var/lib/krb5kdc");
        // The order matters: the database must exist before a principal is added, and both before
        // the KDC starts. The chain stops at the first failure and leaves ready_ false.
        ready_ = dns_->running()
                 && shell("kdb5_util create -s -r EXAMPLE.ORG -P 'master key' >/dev/null 2>&1").status == 0
                 && shell("kadmin.local -q 'addprinc -pw \"" + kAdminPassword + "\" admin' >/dev/null 2>&1").status
                        == 0
                 && shell(std::string("krb5kdc -P ") + kKdcPidFile).status == 0;
    }
    void TearDown() override
    {
        // TearDown also runs after a SetUp that returned early, so there may be no KDC to stop.
        // Resetting the empty dns_ pointer is harmless too.
        if (fs::exists(kKdcPidFile)) {
            shell(std::string("kill $(cat ") + kKdcPidFile + ")");
        }
        dns_.reset();
    }

    static bool ready() { return ready_; }

private:
    std::unique_ptr<KestrixTest::PrivateDns> dns_;
    // Static, because the fixture asks through the class and has no pointer to the environment
    // object.
    static inline bool ready_ = false;
};

// The initialiser registers the environment during static initialisation, before the tests run.
// GoogleTest takes ownership of the object, so it must not be deleted here.
[[maybe_unused]] const auto* const kNetwork = ::testing::AddGlobalTestEnvironment(new DomainNetwork);

// Turns an LDAP filter into a usable file name, two digits for each byte: "(s" becomes "2873".
std::string hex(const std::string& text)
{
    std::ostringstream out;
    for (const char c : text) {
        // Without the cast to unsigned char a byte such as 0xd0 could be negative and print as
        // "ffffffd0". The width applies to one output only and so is set again for each byte.
        out << std::hex << std::setw(2) << std::setfill('0') << static_cast<int>(static_cast<unsigned char>(c));
    }
    return out.str();
}

struct ActionRun {
    TerminalRun terminal;
    std::string calls;
    std::string input;
    std::string environment;
};

class DomainActions : public ::testing::Test {
protected:
    // Besides GoogleTest, the tests that loop over cases call this themselves, so it has to bring
    // back the full starting state: no records, no failure switches, no ticket, and jdoe as the
    // known user.
    void SetUp() override
    {
        KESTRIX_REQUIRE_SANDBOX();
        if (!DomainNetwork::ready()) {
            GTEST_SKIP() << "needs a private network namespace with the KDC and dnsmasq";
        }
        // The same program is installed under all four names. kinit, klist and kdestroy are not
        // replaced, so tickets are real.
        for (const char* tool : {"ldapsearch", "ldapmodify", "net", "ipa"}) {
            KestrixTest::installFile(fs::path(KESTRIX_STANDINS) / "directory-tool", std::string("/usr/bin/") + tool,
                                     0755);
        }
        fs::remove_all(kStandinState);
        fs::create_directories(kStandinState / "users");
        // The status is ignored, since having no ticket to destroy is the normal case.
        shell("kdestroy -A 2>/dev/null");
        // The search base that the later user lookup must use; it appears again as the -b argument
        // in kAdCalls.
        writeText(kStandinState / "naming-context", "dn:\ndefaultNamingContext: DC=example,DC=org\n\n");
        addUser("(sAMAccountName=jdoe)", "dn: CN=John Doe,CN=Users,DC=example,DC=org\n\n");
    }

    // Stores the answer under the exact bytes of the filter, so a query that differs in a single
    // character does not find it.
    static void addUser(const std::string& filter, const std::string& answer)
    {
        writeText(kStandinState / "users" / hex(filter), answer);
    }
    // The file's presence is the switch; its content is empty.
    static void failTool(const std::string& tool) { writeText(kStandinState / ("fail." + tool), ""); }
    // The password is quoted for its blanks and reaches kinit through the pipe. A failed assertion
    // leaves only this function, not the test that called it.
    static void takeTicket() { ASSERT_EQ(shell("echo '" + kAdminPassword + "' | kinit admin >/dev/null").status, 0); }
    // klist -s prints nothing and succeeds only if the credential cache holds a ticket that has
    // not expired.
    static bool ticketHeld() { return shell("klist -s").status == 0; }
    static std::string recorded(const char* name)
    {
        // A missing record reads as empty, so a test can expect "" where no tool may have run.
        return fs::exists(kStandinState / name) ? readText(kStandinState / name) : std::string();
    }

    // The executor for the type, with the user jdoe of example.org, run on
    // a terminal; the steps answer its prompts.
    static ActionRun execute(DomainType type, DomainAction action, const std::vector<TerminalStep>& steps,
                       bool adminLoginGiven = false)
    {
        ActionRun run;
        // The outcome is printed as "[done]" or "[failed: ...]", so the tests can look for it in
        // the terminal's text along with the prompts and messages.
        run.terminal = KestrixTest::runOnTerminal(
            [&] {
                auto executor = makeDomainActionExecutor(type);
                executor->login = "jdoe";
                executor->domain = "example.org";
                executor->password = Utils::SecureString(kUserPassword);
                // Only the name is preset, never the password. The tests with a ticket use this:
                // the name matches the ticket's owner and the question for it is left out.
                if (adminLoginGiven) {
                    executor->adminLogin = "admin";
                }
                try {
                    executor->execute(action);
                    std::cout << "[done]" << std::endl;
                    return 0;
                } catch (const SetupError& error) {
                    std::cout << "[failed: " << error.what() << "]" << std::endl;
                    return 1;
                }
            },
            steps);
        // A step left over means that a prompt the test expected never came, so this check also
        // proves which questions were asked.
        EXPECT_EQ(run.terminal.stepsLeft, 0u) << run.terminal.shown;
        // Password prompts switch the echo off; it has to be on again however the action ended.
        EXPECT_TRUE(run.terminal.echoAtEnd);
        run.calls = recorded("calls");
        run.input = recorded("input");
        run.environment = recorded("environment");
        return run;
    }

    // A password may reach a tool on its standard input only. Arguments and environment can be
    // seen outside the process, and the terminal would show it on the screen.
    static void expectNoPasswordOutsideInput(const ActionRun& run)
    {
        // The third one is what the tests of SetEnteredPassword type at the prompt.
        for (const std::string& secret : {kAdminPassword, kUserPassword, std::string("New pass 2")}) {
            EXPECT_EQ(run.calls.find(secret), std::string::npos) << secret;
            EXPECT_EQ(run.environment.find(secret), std::string::npos) << secret;
            EXPECT_EQ(run.terminal.shown.find(secret), std::string::npos) << secret;
        }
    }
};

// The dialogue of an action that starts with neither a ticket nor an administrator's name. Each
// answer ends in the line feed that submits it.
const std::vector<TerminalStep> kAdminAnswers = {{"Domain administrator username: ", "admin\n"},
                                                 {"Domain administrator password: ", kAdminPassword + "\n"}};

// A recorded call is the tool's name followed by one indented line for each argument, so a wrongly
// split argument would show. The four calls build on each other: the first finds the naming
// context, the second uses it to find the user's DN, net sets the password, and ldapmodify marks
// it expired. net gets the administrator's name after -U, but no password.
const std::string kAdCalls = "ldapsearch\n  -Y\n  GSSAPI\n  -Q\n  -LLL\n  -N\n  -H\n  ldap://dc1.example.org\n"
                             "  -s\n  base\n  defaultNamingContext\n"
                             "ldapsearch\n  -Y\n  GSSAPI\n  -Q\n  -LLL\n  -N\n  -H\n  ldap://dc1.example.org\n"
                             "  -b\n  DC=example,DC=org\n  (sAMAccountName=jdoe)\n  dn\n"
                             "net\n  rpc\n  user\n  password\n  jdoe\n  -S\n  example.org\n  -U\n  admin\n"
                             "ldapmodify\n  -Y\n  GSSAPI\n  -Q\n  -N\n  -H\n  ldap://dc1.example.org\n";

// The expected standard input, with each tool's name in brackets before what it read. The searches
// read nothing; net reads the new password and then the administrator's; ldapmodify reads the
// change for the DN found. A pwdLastSet of 0 makes Active Directory demand a new password at the
// next logon.
std::string adInput(const std::string& dnLine)
{
    return "[ldapsearch]\n[ldapsearch]\n[net]\n" + kUserPassword + "\n" + kAdminPassword + "\n[ldapmodify]\n"
           + dnLine + "changetype: modify\nreplace: pwdLastSet\npwdLastSet: 0\n";
}

TEST_F(DomainActions, IpaWithoutATicketAsksRunsIpaAndGivesTheTicketUp)
{
    const ActionRun run = execute(DomainType::Ipa, DomainAction::SetPreparedPassword, kAdminAnswers);
    EXPECT_EQ(run.terminal.stepsLeft, 0u) << run.terminal.shown;
    EXPECT_NE(run.terminal.shown.find("[done]"), std::string::npos) << run.terminal.shown;
    EXPECT_EQ(run.calls, "ipa\n  user-mod\n  jdoe\n  --password\n");
    // ipa reads the password twice, as entry and confirmation, so it must be sent as two lines.
    EXPECT_EQ(run.input, "[ipa]\n" + kUserPassword + "\n" + kUserPassword + "\n");
    // The action obtained this ticket itself, so it must also destroy it.
    EXPECT_FALSE(ticketHeld());
    expectNoPasswordOutsideInput(run);
}

TEST_F(DomainActions, IpaWithTheAdminsTicketAsksNothingAndKeepsIt)
{
    takeTicket();
    // The list of steps is empty because no question may come: the ticket belongs to the
    // administrator named here.
    const ActionRun run = execute(DomainType::Ipa, DomainAction::SetPreparedPassword, {}, true);
    EXPECT_NE(run.terminal.shown.find("[done]"), std::string::npos) << run.terminal.shown;
    EXPECT_EQ(run.terminal.shown.find("Domain administrator"), std::string::npos) << run.terminal.shown;
    EXPECT_EQ(run.calls, "ipa\n  user-mod\n  jdoe\n  --password\n");
    // The ticket was there before the action, so it is not the action's to destroy.
    EXPECT_TRUE(ticketHeld());
}

TEST_F(DomainActions, AdWithoutATicketSetsThePasswordAndMarksItExpired)
{
    const ActionRun run = execute(DomainType::Ad, DomainAction::SetPreparedPassword, kAdminAnswers);
    EXPECT_NE(run.terminal.shown.find("[done]"), std::string::npos) << run.terminal.shown;
    EXPECT_EQ(run.calls, kAdCalls);
    // The administrator's password was typed once but serves twice: kinit took it for the ticket,
    // and net reads it here as its second line.
    EXPECT_EQ(run.input, adInput("dn: CN=John Doe,CN=Users,DC=example,DC=org\n"));
    EXPECT_FALSE(ticketHeld());
    expectNoPasswordOutsideInput(run);
}

TEST_F(DomainActions, AdWithTheAdminsTicketStillAsksForThePasswordButRunsNoKinit)
{
    takeTicket();
    // A password kinit would refuse: the action only succeeds without kinit.
    const ActionRun run = execute(DomainType::Ad, DomainAction::SetPreparedPassword,
                            {{"Domain administrator password: ", "for net only\n"}}, true);
    EXPECT_NE(run.terminal.shown.find("[done]"), std::string::npos) << run.terminal.shown;
    EXPECT_EQ(run.terminal.shown.find("Domain administrator username"), std::string::npos);
    EXPECT_NE(run.input.find("[net]\n" + kUserPassword + "\nfor net only\n"), std::string::npos) << run.input;
    EXPECT_TRUE(ticketHeld());
}

TEST_F(DomainActions, AFailingKinitRunsNothingElse)
{
    const ActionRun run = execute(DomainType::Ipa, DomainAction::SetPreparedPassword,
                            {{"Domain administrator username: ", "admin\n"},
                             {"Domain administrator password: ", "wrong password\n"}});
    EXPECT_NE(run.terminal.shown.find("[failed: Couldn't get domain administrator rights]"), std::string::npos)
        << run.terminal.shown;
    // Without administrator rights the action must stop before any directory tool starts.
    EXPECT_EQ(run.calls, "");
    // kdestroy without a ticket would have complained.
    EXPECT_EQ(run.terminal.shown.find("revoke"), std::string::npos) << run.terminal.shown;
}

TEST_F(DomainActions, ATicketGoneBeforeItsReleaseGivesAWarningOnly)
{
    // The stand-in destroys the ticket itself, so kdestroy finds none.
    writeText(kStandinState / "drop-ticket", "");
    const ActionRun run = execute(DomainType::Ipa, DomainAction::SetPreparedPassword, kAdminAnswers);
    // By this time ipa has already set the password, so a failed release must not turn the result
    // into a failure: the warning appears and "[done]" still follows.
    EXPECT_NE(run.terminal.shown.find("\x1b[0;33mWARNING: \x1b[0m\x1b[0mCouldn't revoke domain administrator rights\n"),
              std::string::npos)
        << run.terminal.shown;
    EXPECT_NE(run.terminal.shown.find("[done]"), std::string::npos) << run.terminal.shown;
}

TEST_F(DomainActions, EnteredPasswordsMayHoldBlanks)
{
    // A copy, as the shared answers are constant. The administrator's questions come first, the
    // new password's after them.
    auto steps = kAdminAnswers;
    steps.push_back({"Enter new password for user jdoe: ", "New pass 2\n"});
    steps.push_back({"Confirm new password: ", "New pass 2\n"});
    const ActionRun run = execute(DomainType::Ipa, DomainAction::SetEnteredPassword, steps);
    EXPECT_NE(run.terminal.shown.find("[done]"), std::string::npos) << run.terminal.shown;
    // The typed password has to reach ipa, not the prepared one that execute() also sets on the
    // executor.
    EXPECT_EQ(run.input, "[ipa]\nNew pass 2\nNew pass 2\n");
    expectNoPasswordOutsideInput(run);
}

TEST_F(DomainActions, ThreeFailedAttemptsEndTheActionAndTheTicketGoes)
{
    // failingTool is empty when no tool should fail. attemptLine is the message due after each
    // attempt, and calls is what a single attempt records.
    struct Case {
        const char* name;
        const char* confirmation;
        const char* failingTool;
        const char* attemptLine;
        const char* calls;
    };
    const Case cases[] = {
        // Red lines: the colours are written on a terminal.
        {"mismatches", "New pass 3\n", "", "\x1b[0;31mPasswords don't match\x1b[0m", ""},
        {"ipa fails", "New pass 2\n", "ipa",
         "\x1b[0;31mError:\x1b[0m\x1b[0m Couldn't change the password for the domain user: Failed to set the user's"
         " password\n",
         "ipa\n  user-mod\n  jdoe\n  --password\n"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Clears the records and the failure switch of the case before; otherwise its calls would
        // be counted in this one.
        SetUp();
        if (*testCase.failingTool != '\0') {
            failTool(testCase.failingTool);
        }
        auto steps = kAdminAnswers;
        // Only the two questions for the new password are repeated. The administrator's answers
        // stand once in the list, so asking for them again at each attempt would break the
        // dialogue.
        for (int attempt = 0; attempt < 3; ++attempt) {
            steps.push_back({"Enter new password for user jdoe: ", "New pass 2\n"});
            steps.push_back({"Confirm new password: ", testCase.confirmation});
        }
        const ActionRun run = execute(DomainType::Ipa, DomainAction::SetEnteredPassword, steps);
        const std::string& shown = run.terminal.shown;
        std::size_t lines = 0;
        // Counts the occurrences of the message. Searching on from at + 1 passes the match just
        // found, so the loop ends.
        for (auto at = shown.find(testCase.attemptLine); at != std::string::npos;
             at = shown.find(testCase.attemptLine, at + 1)) {
            ++lines;
        }
        EXPECT_EQ(lines, 3u) << shown;
        EXPECT_NE(shown.find("[failed: Too many failed attempts in a row]"), std::string::npos) << shown;
        std::string calls;
        // In the first case this stays empty, because a mismatch is noticed before ipa is started.
        // In the second it is the ipa call three times over.
        for (int attempt = 0; attempt < 3; ++attempt) {
            calls += testCase.calls;
        }
        EXPECT_EQ(run.calls, calls);
        // A failed action has to give up the ticket it obtained just as a successful one does.
        EXPECT_FALSE(ticketHeld());
        expectNoPasswordOutsideInput(run);
    }
}

TEST_F(DomainActions, AdFailuresNameTheirCause)
{
    // A null namingContext keeps the answer that SetUp wrote; any other value replaces it. An
    // empty failingTool means that no tool fails.
    struct Case {
        const char* name;
        const char* failingTool;
        const char* namingContext;
        const char* cause;
    };
    // The cases follow the order of the calls in kAdCalls. An answer without the attribute and a
    // failing ldapsearch end in the same message, the other two tools each have their own.
    const Case cases[] = {
        {"naming context missing", "", "dn:\n\n", "Couldn't get the domain's defaultNamingContext"},
        {"ldapsearch fails", "ldapsearch", nullptr, "Couldn't get the domain's defaultNamingContext"},
        {"net fails", "net", nullptr, "Failed to set the user's password"},
        {"ldapmodify fails", "ldapmodify", nullptr, "Couldn't mark the user's password as expired"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        SetUp();
        if (*testCase.failingTool != '\0') {
            failTool(testCase.failingTool);
        }
        // Must come after SetUp, which writes the usual naming context to the same file.
        if (testCase.namingContext != nullptr) {
            writeText(kStandinState / "naming-context", testCase.namingContext);
        }
        const ActionRun run = execute(DomainType::Ad, DomainAction::SetPreparedPassword, kAdminAnswers);
        // The closing bracket belongs to the search, so the message has to end with the cause.
        EXPECT_NE(run.terminal.shown.find(std::string("[failed: Couldn't set up a strong password for the user: ")
                                          + testCase.cause + "]"),
                  std::string::npos)
            << run.terminal.shown;
        EXPECT_FALSE(ticketHeld());
    }
}

TEST_F(DomainActions, AUserIsFoundOnlyByItsExactName)
{
    // Unescaped, "jdoe)(x=*" would have made its own filter.
    addUser("(sAMAccountName=jdoe\\29\\28x=\\2a)", "dn: CN=Odd,DC=example,DC=org\n\n");
    ActionRun run;
    // execute() always uses jdoe, so this test builds its own executor. With the administrator's
    // name and password both preset no question is left, hence the empty list of steps; SetUp
    // destroyed any ticket, so the preset password has to obtain one.
    run.terminal = KestrixTest::runOnTerminal(
        [] {
            auto executor = makeDomainActionExecutor(DomainType::Ad);
            executor->login = "jdoe)(x=*";
            executor->domain = "example.org";
            executor->password = Utils::SecureString(kUserPassword);
            executor->adminLogin = "admin";
            executor->adminPassword = Utils::SecureString(kAdminPassword);
            executor->execute(DomainAction::SetPreparedPassword);
            std::cout << "[done]" << std::endl;
            return 0;
        },
        {});
    EXPECT_NE(run.terminal.shown.find("[done]"), std::string::npos) << run.terminal.shown;
    // The answer is stored under the escaped filter: ")" as \29, "(" as \28 and "*" as \2a. This
    // DN can reach ldapmodify only if the search sent exactly those bytes.
    EXPECT_NE(recorded("input").find("dn: CN=Odd,DC=example,DC=org\n"), std::string::npos);
}

TEST_F(DomainActions, LongAndCyrillicDistinguishedNamesAreMarkedExpired)
{
    // answer is what ldapsearch prints, dnLine the first line that ldapmodify must then receive.
    struct Case {
        const char* name;
        std::string answer;
        std::string dnLine;
    };
    // ldapsearch folds lines at 76 columns and writes non-ASCII values in base64.
    const Case cases[] = {
        {"folded", "dn: CN=A user with a rather long name,OU=Accounts of the finance department,OU\n =Moscow,DC=exa"
                   "mple,DC=org\n\n",
         "dn: CN=A user with a rather long name,OU=Accounts of the finance department,OU=Moscow,DC=example,DC=org\n"},
        // CN=Иван,DC=example,DC=org
        {"base64", "dn:: Q0490JjQstCw0L0sREM9ZXhhbXBsZSxEQz1vcmc=\n\n",
         "dn:: Q0490JjQstCw0L0sREM9ZXhhbXBsZSxEQz1vcmc=\n"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        SetUp();
        // Takes the place of the John Doe entry that SetUp has just written under the same filter,
        // so the order of the two calls matters.
        addUser("(sAMAccountName=jdoe)", testCase.answer);
        const ActionRun run = execute(DomainType::Ad, DomainAction::SetPreparedPassword, kAdminAnswers);
        EXPECT_NE(run.terminal.shown.find("[done]"), std::string::npos) << run.terminal.shown;
        EXPECT_EQ(run.input, adInput(testCase.dnLine));
    }
}

TEST(LdifValue, FoldedBase64AndMissingValues)
{
    // output is the LDIF text to search, attribute the name to look for, and value the decoded
    // result.
    struct Case {
        const char* name;
        std::string output;
        const char* attribute;
        std::string value;
    };
    // Folded base64 must be joined before it is decoded. "dnsHostName" starts with "dn", so the
    // whole name up to the colon has to match. An absent attribute and an empty value both give an
    // empty string, and the caller can't tell them apart.
    const Case cases[] = {
        {"plain", "dn: CN=a,DC=b\n\n", "dn", "CN=a,DC=b"},
        {"folded twice", "dn: CN=a\n ,DC=b\n ,DC=c\nx: y\n", "dn", "CN=a,DC=b,DC=c"},
        {"base64", "dn:: Q0490JjQstCw0L0=\n", "dn", "CN=Иван"},
        {"folded base64", "dn:: Q0490JjQ\n stCw0L0=\n", "dn", "CN=Иван"},
        {"another attribute's prefix", "dnsHostName: dc1\ndn: CN=a\n", "dn", "CN=a"},
        {"first of several", "dn:\ndefaultNamingContext: DC=a\ndefaultNamingContext: DC=b\n", "defaultNamingContext",
         "DC=a"},
        {"CRLF", "dn: CN=a\r\n\r\n", "dn", "CN=a"},
        {"absent", "dn: CN=a\n", "defaultNamingContext", ""},
        {"empty value", "dn:\n", "dn", ""},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(details::findLdifValue(testCase.output, testCase.attribute), testCase.value);
    }
}

TEST(LdapFilter, EveryFilterCharacterIsEscaped)
{
    // login is a std::string because one case holds a NUL, which a C string could not carry.
    struct Case {
        std::string login;
        std::string escaped;
    };
    // A special character becomes a backslash and its two hex digits: "a*" turns into "a\2a". The
    // backslash itself is escaped too, or a login could bring its own escapes. The explicit length
    // of 3 keeps the NUL and the "b" behind it; Cyrillic letters pass unchanged.
    const Case cases[] = {
        {"jdoe", "jdoe"},
        {"a*", "a\\2a"},
        {"(a)", "\\28a\\29"},
        {"a\\b", "a\\5cb"},
        {std::string("a\0b", 3), "a\\00b"},
        {"Иван", "Иван"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.escaped);
        EXPECT_EQ(details::escapeLdapFilterValue(testCase.login), testCase.escaped);
    }
}

// A plain TEST without the fixture: making an executor needs neither the KDC nor the name server,
// so most of this runs outside the sandbox as well.
TEST(DomainActionFactory, NoneGivesNothingAndAdNeedsTheLdapTools)
{
    // The result for None is a null pointer, so a caller has to check it before use.
    EXPECT_EQ(makeDomainActionExecutor(DomainType::None), nullptr);
    for (const auto type : {DomainType::Ipa, DomainType::AldPro, DomainType::RosAdd}) {
        // For these types the ticket is enough. The AD action differs: it asks for the password
        // even with a ticket, because net needs it.
        EXPECT_FALSE(makeDomainActionExecutor(type)->needsAdminPassword());
    }
    // The next step removes a system program, which must never happen to the machine's own
    // ldapsearch.
    if (!KestrixTest::insideSandbox()) {
        return;
    }
    KestrixTest::removeSystemProgram("ldapsearch");
    try {
        // The tools are looked for while the executor is being made, so the error comes before any
        // question is asked or any ticket taken.
        makeDomainActionExecutor(DomainType::Samba);
        // Without this line a call that doesn't throw would skip the check in the handler and the
        // test would pass.
        ADD_FAILURE() << "made without ldapsearch";
    } catch (const SetupError& error) {
        EXPECT_STREQ(error.what(),
                     "Couldn't find ldap tools. Try to install openldap utils (ldap-utils/openldap-client packages)");
    }
}

} // namespace
} // namespace Kestrix
