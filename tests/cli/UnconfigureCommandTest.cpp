// unconfigure run as kestrix-cli on a configured host in the sandbox: the
// administrator's answers, the question about password accounts, the silent
// and keep-conf runs, the removal lines, a configuration record that cannot
// be read, and the help.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "CommandHost.h"
#include "core/Constants.h"

namespace Kestrix {
namespace {

namespace fs = std::filesystem;
using KestrixTest::CliRun;
using KestrixTest::kAutostartEntry;
using KestrixTest::readText;
using KestrixTest::runCli;
using KestrixTest::withoutColours;
using KestrixTest::writeText;

// Names only the password accounts of saveMixedAccounts(); bob signs in with a certificate and is
// left out. The command writes it to standard error, so standard output holds results alone.
const std::string kPasswordQuestion =
    "Account(s) with two-factor authentication was(were) found:\n"
    "alice, carol\n"
    "If you continue, access to account(s) will be lost. Do you want to continue? [y/N]\n";
// Grouped by kind, passwords first, and not in the saved order of alice, bob, carol.
const std::string kRemovalLines =
    "Two-factor authentication with password for local account \"alice\" has been removed\n"
    "Two-factor authentication with password for local account \"carol\" has been removed\n"
    "Two-factor authentication with certificate for local account \"bob\" has been removed\n";
const std::string kSuccess = "Application was unconfigured successfully. Environment was restored.\n";

// Every test starts from a host already configured for local accounts. Each then saves accounts or
// damages the record as needed, runs the command, and checks the files and PAM stacks through the
// two expect methods. A test that needs another starting state must unconfigure first.
class UnconfigureCommand : public KestrixTest::CommandHost {
protected:
    void SetUp() override
    {
        CommandHost::SetUp();
        // A skip in the base SetUp returns from that function alone, so without this check
        // configure() would still run.
        if (IsSkipped()) {
            return;
        }
        configure({"--local", "--use-system-gui", "yes"});
    }

    // The certificate account stands between the two password accounts, so output that merely
    // followed the saved order would not match kRemovalLines.
    static void saveMixedAccounts()
    {
        saveLocalUsers({{"alice", AuthType::Passwd}, {"bob", AuthType::Cert}, {"carol", AuthType::Passwd}});
    }

    // Nothing was undone.
    void expectStillConfigured() const
    {
        EXPECT_TRUE(fs::exists(kGlobalConfigPath));
        EXPECT_TRUE(fs::exists(kAutostartEntry));
        EXPECT_TRUE(pamStacksUseTheSuite());
    }

    // Stricter than the opposite of expectStillConfigured(): the whole configuration directory
    // must be gone, not just the global configuration file.
    void expectUnconfigured() const
    {
        EXPECT_FALSE(fs::exists(kConfigDir));
        EXPECT_FALSE(fs::exists(kAutostartEntry));
        EXPECT_FALSE(pamStacksUseTheSuite());
    }
};

// input is everything the command can read, so an empty string means the end of input at once.
// goesOn tells whether the answer counts as consent.
struct AnswerCase {
    const char* name;
    const char* input;
    bool goesOn;
};

class UnconfigureAnswer : public UnconfigureCommand, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(UnconfigureAnswer, OnlyYesGoesOn)
{
    saveMixedAccounts();
    const CliRun result = runCli({"unconfigure"}, GetParam().input);
    const std::string errors = withoutColours(result.err);
    // Only the beginning is compared here, as this check serves both outcomes; the refusal branch
    // below compares the full text.
    ASSERT_EQ(errors.rfind(kPasswordQuestion, 0), 0u) << errors;
    if (GetParam().goesOn) {
        EXPECT_EQ(result.status, 0) << errors;
        EXPECT_EQ(result.out, kRemovalLines + kSuccess);
        expectUnconfigured();
    } else {
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(errors, kPasswordQuestion + "Error: Operation was canceled\n");
        EXPECT_EQ(result.out, "");
        expectStillConfigured();
        // A refusal must also keep the record of the accounts, which expectStillConfigured() does
        // not look at.
        EXPECT_TRUE(fs::exists(kLocalAuthDescPath));
    }
}

// Capitals are accepted, but "yes " with a blank is refused, so the answer is not trimmed. An
// empty line and the end of input both count as the default, no.
INSTANTIATE_TEST_SUITE_P(Cases, UnconfigureAnswer,
                         ::testing::Values(AnswerCase{"Y", "y\n", true}, AnswerCase{"YesInCapitals", "YES\n", true},
                                           AnswerCase{"No", "n\n", false}, AnswerCase{"EmptyLine", "\n", false},
                                           AnswerCase{"EndOfInput", "", false},
                                           AnswerCase{"YesWithBlank", "yes \n", false}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// The answer is read as the secret prompts read theirs: its line alone is
// taken from a piped input.
TEST_F(UnconfigureCommand, TheAnswerTakesItsLineAndLeavesTheNext)
{
    saveMixedAccounts();
    std::string rest;
    const CliRun result = KestrixTest::runCliSharingInput({"unconfigure"}, "y\nnext line\n", rest);
    EXPECT_EQ(result.status, 0) << result.err;
    expectUnconfigured();
    // The same rule as for piped PINs: reading past the first newline would take this line from
    // the next reader.
    EXPECT_EQ(rest, "next line\n");
}

TEST_F(UnconfigureCommand, CertificateAccountsAloneAskNothingAndAreListed)
{
    saveLocalUsers({{"bob", AuthType::Cert}});
    const CliRun result = runCli({"unconfigure"});
    ASSERT_EQ(result.status, 0) << result.err;
    // The question would appear on standard error, so an empty one proves that nothing was asked.
    // Certificate accounts cause no question, yet their removal is still reported.
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out,
              "Two-factor authentication with certificate for local account \"bob\" has been removed\n" + kSuccess);
    expectUnconfigured();
}

TEST_F(UnconfigureCommand, SilentAsksNothingAndListsNothing)
{
    saveMixedAccounts();
    // The same accounts raise the question and three removal lines without this option. No answer
    // is supplied, and only the success line may appear.
    const CliRun result = runCli({"unconfigure", "--silent"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, kSuccess);
    expectUnconfigured();
}

TEST_F(UnconfigureCommand, KeepConfLeavesTheConfigurationAndRecordsAndAsksNothing)
{
    saveMixedAccounts();
    const std::string records = readText(kLocalAuthDescPath);
    // Created here so that the check further down has a directory the command could have removed.
    fs::create_directories(kRuntimeDir);
    const CliRun result = runCli({"unconfigure", "--keep-conf"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, kSuccess);
    EXPECT_EQ(readText(kLocalAuthDescPath), records);
    EXPECT_TRUE(fs::exists(kGlobalConfigPath));
    EXPECT_TRUE(fs::is_directory(kRuntimeDir));
    // Keeping the configuration does not keep the host in use: the autostart entry and the PAM
    // changes are still undone.
    EXPECT_FALSE(fs::exists(kAutostartEntry));
    EXPECT_FALSE(pamStacksUseTheSuite());
}

TEST_F(UnconfigureCommand, CorruptRecordWithSilentFailsWithTheHostUntouched)
{
    // A JSON object cut off after its first key, so it cannot be parsed. A silent run cannot ask
    // whether to go on with defaults, so it has to fail.
    writeText(kGlobalConfigPath, "{\"host_id\": ");
    const CliRun result = runCli({"unconfigure", "--silent"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(withoutColours(result.err),
              "Error: The operation can't be executed. Fix the kestrix configuration file\n");
    // Checks that the configuration file exists, not what it holds, so the damaged one satisfies
    // it.
    expectStillConfigured();
}

// The record that told which kind of domain was set up is lost: either kind
// is undone.
TEST_F(UnconfigureCommand, InvalidRecordUndoesBothDomainKinds)
{
    // The fixture has configured local accounts, which must be undone before the host can be set
    // up for a domain.
    ASSERT_EQ(runCli({"unconfigure", "--silent"}).status, 0);
    configure({"--domain", "ipa", "--ca-cert", std::string(KESTRIX_CLI_TEST_DATA) + "/rsa.pem", "--use-system-gui",
               "yes"});
    // Makes sure the file is there at first, so that its absence at the end means it was removed.
    ASSERT_TRUE(fs::exists(DomainPaths::kSssdDropIn));
    writeText(kGlobalConfigPath, "not json");

    const CliRun result = runCli({"unconfigure"}, "y\n");
    ASSERT_EQ(result.status, 0) << result.err;
    // Unlike the silent run, this one falls back to defaults, but only after asking; the input
    // answers yes.
    EXPECT_EQ(withoutColours(result.err).rfind("Couldn't parse the kestrix configuration file. Using the default "
                                               "configuration\nDo you want to continue? [y/N]\n",
                                               0),
              0u)
        << result.err;
    EXPECT_FALSE(fs::exists(DomainPaths::kSssdDropIn));
    EXPECT_FALSE(fs::exists(DomainPaths::kKrb5Settings));
    // The Kerberos configuration must return to its original text, whereas the two files checked
    // above must disappear.
    EXPECT_EQ(readText(DomainPaths::kKrb5Config), KestrixTest::kOneRealmKrb5Config);
    expectUnconfigured();
}

TEST_F(UnconfigureCommand, NotConfiguredFailsBeforeAsking)
{
    ASSERT_EQ(runCli({"unconfigure", "--silent"}).status, 0);
    const CliRun result = runCli({"unconfigure"}, "y\n");
    EXPECT_EQ(result.status, 1);
    // The exact text shows that the check comes before any question, even though an answer was
    // waiting on the input.
    EXPECT_EQ(withoutColours(result.err), "Error: Application hasn't been configured yet\n");
}

TEST_F(UnconfigureCommand, HelpShowsNoOptionAndTheEmptyExample)
{
    const CliRun result = runCli({"unconfigure", "--help"});
    EXPECT_EQ(result.status, 0);
    // The help mentions neither --silent nor --keep-conf, though the command accepts both. The
    // example repeats the path the program was called by and keeps a blank after the command name,
    // where options would stand.
    EXPECT_EQ(withoutColours(result.out), "Description:\n"
                                          "    Return the system to original state. Disable two-factor "
                                          "authentication\n\n"
                                          "Example of usage:\n"
                                          "    " + KestrixTest::cliPath() + " unconfigure \n");
}

} // namespace
} // namespace Kestrix
