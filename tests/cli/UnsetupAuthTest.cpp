// unsetup-auth run as kestrix-cli on the sandbox's configured host, after
// setup-auth made the accounts: what it removes from the host and the
// token, the new local password typed at a pseudo-terminal and checked by
// pam_unix, its options that narrow the removal, and the host records
// restored when the token part fails.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AccountHost.h"

namespace Kestrix {
namespace {

namespace fs = std::filesystem;
using namespace KestrixTest;

// Compared for equality with the whole of standard output, so one extra line printed on success
// fails a test.
const std::string kSuccess = "Successful authentication unsetup\n";
// A function: the banner is a constant of another translation unit.
std::string noRecords()
{
    // What the records file holds once its last record is gone: the banner and an empty JSON
    // array. The file itself stays, so this text differs from the empty string localRecordsFile()
    // gives for a missing file.
    return kGeneratedFileBannerSlashes + "[]";
}

std::string localRecordsFile()
{
    // A missing file reads as an empty string instead of failing the test. The value serves both
    // for comparison with noRecords() and as a snapshot to compare before and after a run.
    return fs::exists(kLocalAuthDescPath) ? readText(kLocalAuthDescPath) : std::string();
}

std::vector<std::string> unsetupArguments(std::vector<std::string> options)
{
    // The subcommand has to be the first argument, so {"-l", "u"} becomes {"unsetup-auth", "-l",
    // "u"}. The list is taken by value, so the insertion leaves the caller's options alone.
    options.insert(options.begin(), "unsetup-auth");
    return options;
}

// Each test here makes its own accounts by calling one of the helpers, because the options of
// setup-auth differ from test to test. The helpers run the real command, so the records
// unsetup-auth meets are those setup-auth writes.
class UnsetupAuth : public AccountHost {
protected:
    // Not googletest's SetUp(), which differs in case and takes no arguments: nothing calls this
    // one unless the test does. An ASSERT in a helper leaves only the helper, so after a failed
    // setup the test is marked failed but its remaining lines still run.
    void setUp(const std::vector<std::string>& options)
    {
        std::vector<std::string> arguments{"setup-auth", "-p", kPin};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const CliRun run = runCli(arguments);
        ASSERT_EQ(run.status, 0) << run.err;
    }
    void setUpCertificate(const std::string& login = kUser, const std::vector<std::string>& more = {})
    {
        std::vector<std::string> options{"-l", login, "-c", createCertificate()};
        // The extra options go last, after the login and the certificate, as with "-d example.org"
        // for a domain account.
        options.insert(options.end(), more.begin(), more.end());
        setUp(options);
    }
    bool keyPairPresent()
    {
        // True only when private key, public key and certificate are all there. A false result
        // therefore proves that at least one is gone, not all three; a test that needs the
        // stronger statement checks the three classes one by one.
        return !idsOfClass(CKO_PRIVATE_KEY).empty() && !idsOfClass(CKO_PUBLIC_KEY).empty()
               && !idsOfClass(CKO_CERTIFICATE).empty();
    }
    static void useDomain()
    {
        // Loaded before the change so that the other fields, the host id among them, are written
        // back as they were.
        GlobalConfig config = GlobalConfig::load();
        config.domainType = DomainType::Ipa;
        config.save();
    }
};

TEST_F(UnsetupAuth, RefusesConflictingOptions)
{
    // No account is set up first: the options alone decide these refusals. Every login and host id
    // here is a placeholder that is not expected to be looked up.
    const struct {
        std::vector<std::string> options;
        std::string error;
    } cases[] = {
        {{"-p", kPin}, "Option --login should be specified"},
        {{"-l", "u", "-d", "example.org", "--ignore-token"}, "Found conflicting options: --domain and --ignore-token"},
        {{"-l", "u", "--host-id", "1", "--ignore-token"}, "Found conflicting options: --host-id and --ignore-token"},
        {{"-l", "u", "--host-id", "1", "-d", "example.org"}, "Found conflicting options: --host-id and --domain"},
        {{"-l", "u", "--ignore-token", "--only-on-token"},
         "Found conflicting options: --ignore-token and --only-on-token"},
    };
    for (const auto& testCase : cases) {
        const CliRun run = runCli(unsetupArguments(testCase.options));
        EXPECT_EQ(run.status, 1);
        // Equality on the whole error output also shows that just the one conflict is reported,
        // even where a case gives three options.
        EXPECT_EQ(run.err, "Error: " + testCase.error + "\n");
    }
}

TEST_F(UnsetupAuth, ACertificateAccountLosesItsRecordsAndItsKeyPair)
{
    setUpCertificate();
    const CliRun run = runCli(unsetupArguments({"-l", kUser, "-p", kPin}));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, kSuccess);
    // The account was the only one, so the file must be left with an empty array, not deleted.
    EXPECT_EQ(localRecordsFile(), noRecords());
    EXPECT_EQ(tokenUsersText(), "");
    // The three classes are checked apart because keyPairPresent() would be false already with one
    // of them missing.
    EXPECT_TRUE(idsOfClass(CKO_PRIVATE_KEY).empty());
    EXPECT_TRUE(idsOfClass(CKO_PUBLIC_KEY).empty());
    EXPECT_TRUE(idsOfClass(CKO_CERTIFICATE).empty());
}

TEST_F(UnsetupAuth, APasswordAccountTakesTheNewPasswordTypedWithoutEcho)
{
    setUp({"-l", kUser, "--passwd"});
    // The blank inside the password shows that the typed line is taken whole and not cut at the
    // first space.
    const std::string newPassword = "New-Pass-52 x";
    // Each pair is a prompt to wait for and the line to type when it appears. The second answer
    // repeats the first, since the command asks for a confirmation.
    const TerminalRun run = runCliOnTerminal(unsetupArguments({"-l", kUser, "-p", kPin}),
                                             {{"Enter new password for user kxuser: ", newPassword + "\n"},
                                              {"Confirm new password: ", newPassword + "\n"}});
    EXPECT_EQ(run.status, 0) << run.shown;
    // No steps left means that both prompts appeared and were answered; a command that skipped the
    // confirmation would leave one.
    EXPECT_EQ(run.stepsLeft, 0u) << run.shown;
    // Echo is switched off for the typing and has to be on again at the end, or the user's shell
    // would stay silent after the command.
    EXPECT_TRUE(run.echoAtEnd);
    // A terminal with echo on would have copied the typed password into the output, so its absence
    // shows that echo was off in time for both prompts.
    EXPECT_EQ(run.shown.find(newPassword), std::string::npos) << run.shown;
    EXPECT_NE(run.shown.find("Successful authentication unsetup"), std::string::npos) << run.shown;
    EXPECT_EQ(localRecordsFile(), noRecords());
    EXPECT_EQ(tokenUsersText(), "");
    EXPECT_TRUE(strongPasswordLabels().empty());
    // The password is checked through a PAM service and not by reading the shadow file, so the
    // stored hash has to be one that PAM accepts for exactly the typed text.
    EXPECT_EQ(pamtester("kestrix-local-passwd", kUser, "authenticate", newPassword + "\n").status, 0);
    // The C locale keeps the wording of chage in English, which the search below depends on.
    const std::string ageing = shell("LC_ALL=C chage -l " + kUser).output;
    // chage prints this in place of a date when the day of the last change is 0, which makes the
    // user choose a new password at the next login.
    EXPECT_NE(ageing.find("Last password change\t\t\t\t\t: password must be changed\n"), std::string::npos) << ageing;
}

TEST_F(UnsetupAuth, OnlyOnTokenKeepsTheHostAndNeedsNoRoot)
{
    setUp({"-l", kUser, "--passwd"});
    // The records and the password hash are both taken after setup-auth, so the comparisons at the
    // end see just what unsetup-auth changed.
    const std::string records = localRecordsFile();
    const std::string hash = shadowHash(kUser);
    // The token's state open to every user, as a device node would be.
    setUpShell("chmod -R a+rwX " + state_.path().string());
    // The command runs as nobody with no supplementary groups, so any write to the host's records
    // or the shadow file would be denied. Standard error is joined to the output, and the equality
    // below thus also rules out warnings.
    const ShellResult run = shell("setpriv --reuid=nobody --regid=nogroup --clear-groups " + cliPath()
                                  + " unsetup-auth -l " + kUser + " --only-on-token -p " + kPin + " 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, kSuccess);
    EXPECT_EQ(tokenUsersText(), "");
    EXPECT_TRUE(strongPasswordLabels().empty());
    EXPECT_EQ(localRecordsFile(), records);
    EXPECT_EQ(shadowHash(kUser), hash);
}

TEST_F(UnsetupAuth, IgnoreTokenRemovesTheHostRecordWithoutAPin)
{
    setUpCertificate();
    // Taken before the run, so the token's description can be compared whole. No PIN is passed:
    // with --ignore-token nothing on the token is to be changed.
    const std::string users = tokenUsersText();
    const CliRun run = runCli(unsetupArguments({"-l", kUser, "--ignore-token"}));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, kSuccess);
    EXPECT_EQ(localRecordsFile(), noRecords());
    EXPECT_EQ(tokenUsersText(), users);
    EXPECT_TRUE(keyPairPresent());
}

TEST_F(UnsetupAuth, ATokenRecordWithoutAHostRecordGetsTheHint)
{
    setUpCertificate();
    // Empties the host's records behind the command's back and leaves the token as it is, which
    // gives the mismatch the hint is meant for.
    saveLocalUsers({});
    CliRun run = runCli(unsetupArguments({"-l", kUser, "-p", kPin}));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Error: Record not found for user: \"kxuser\"\n"
                       "Warning: There is a record on token relating to \"kxuser\"\n"
                       "Try to run kestrix-cli unsetup-auth with --only-on-token flag if you want to delete the "
                       "object on token\n");
    // The hint only advises; the record on the token must still be there after the refusal.
    EXPECT_NE(tokenUsersText(), "");

    // The token still holds the record of kxuser at this point, so the missing hint shows that the
    // token is searched for the given login and not just for any record.
    run = runCli(unsetupArguments({"-l", "kxother", "-p", kPin}));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Error: Record not found for user: \"kxother\"\n");
}

TEST_F(UnsetupAuth, AnotherHostsRecordIsRemovedOnTheTokenOnly)
{
    setUpCertificate();
    // Read before the change below: this is the id under which setup-auth made the account.
    const std::string otherHost = hostId();
    GlobalConfig config = GlobalConfig::load();
    // From here on the host has another id, so the token's record belongs to a different host even
    // though the login is the same.
    config.hostId = "999-999-999-999";
    config.save();
    const std::string records = localRecordsFile();
    const CliRun run = runCli(unsetupArguments({"-l", kUser, "--host-id", otherHost, "-p", kPin}));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(tokenUsersText(), "");
    EXPECT_FALSE(keyPairPresent());
    // The host still has a record for the same login, and it must stay: --host-id points at the
    // other host's record, not at this one.
    EXPECT_EQ(localRecordsFile(), records);
}

TEST_F(UnsetupAuth, KeepCertAndKeyIsForCertificateRecordsOnly)
{
    setUp({"-l", kUser, "--passwd"});
    const std::string records = localRecordsFile();
    // Without --only-on-token the refusal comes from the host's record, and the message spells the
    // option with its dashes.
    CliRun run = runCli(unsetupArguments({"-l", kUser, "--keep-cert-and-key", "-p", kPin}));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Error: The --keep-cert-and-key option can only be set for records with the 'cert' auth type\n");
    EXPECT_EQ(localRecordsFile(), records);
    // With --only-on-token the message has no dashes before the option name. The two texts are
    // compared exactly, so they must not be unified without changing this test.
    run = runCli(unsetupArguments({"-l", kUser, "--only-on-token", "--keep-cert-and-key", "-p", kPin}));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Error: The keep-cert-and-key option can only be set for records with the 'cert' auth type\n");
    // After both refusals the password object is still on the token, so the check of the auth type
    // comes before any removal.
    EXPECT_EQ(strongPasswordLabels().size(), 1u);
}

TEST_F(UnsetupAuth, ADomainCertificateKeptOnTheTokenIsWarnedAbout)
{
    // The domain type is saved first, so that setup-auth already finds a domain configured when it
    // is given the domain account.
    useDomain();
    setUpCertificate("jdoe", {"-d", "example.org"});
    const CliRun run = runCli(unsetupArguments({"-l", "jdoe", "-d", "example.org", "--keep-cert-and-key", "-p", kPin}));
    ASSERT_EQ(run.status, 0) << run.err;
    // A warning on standard error with status 0: the record is removed as asked, but the
    // certificate left on the token can still log the user on to the domain.
    EXPECT_EQ(run.err, "Warning: domain authentication still possible because certificate and key pair won't be "
                       "removed from token\n");
    EXPECT_EQ(tokenUsersText(), "");
    EXPECT_TRUE(keyPairPresent());
}

TEST_F(UnsetupAuth, AFailingTokenRemovalRestoresTheHostRecords)
{
    setUpCertificate();
    const std::string records = localRecordsFile();
    // The first removal is the users description's, which is only told
    // when it fails; the second is the certificate's.
    directory_->addFault("C_DestroyObject", CKR_DEVICE_ERROR, 2, 1);
    const CliRun run = runCli(unsetupArguments({"-l", kUser, "-p", kPin}));
    // The fault hits after the host's part of the work, so the records have to be put back; the
    // equality below shows that they return byte for byte.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Error: Token device error\n");
    EXPECT_EQ(localRecordsFile(), records);
}

// After the new password is set, the removed record must not come back:
// it would name a token password that no longer logs on.
TEST_F(UnsetupAuth, AFailureAfterTheNewPasswordKeepsTheRecordRemovedAndSaysSo)
{
    setUp({"-l", kUser, "--passwd"});
    const std::string newPassword = "New-Pass-52 y";
    // A passwd that prints nothing and exits with 1 makes the expiry step fail, which should give
    // a warning and not stop the command. The object is named so that the replacement lasts to the
    // end of the test.
    const ReplacedProgram passwd("/usr/bin/passwd", ReplacedProgram::printing("", 1));
    // The token's record goes first, then the strong password object.
    directory_->addFault("C_DestroyObject", CKR_DEVICE_ERROR, 2, 1);
    const TerminalRun run = runCliOnTerminal(unsetupArguments({"-l", kUser, "-p", kPin}),
                                             {{"Enter new password for user kxuser: ", newPassword + "\n"},
                                              {"Confirm new password: ", newPassword + "\n"}});
    EXPECT_EQ(run.status, 1) << run.shown;
    // On a terminal the output may hold colour codes, which would break up the texts searched for
    // below.
    const std::string shown = withoutColours(run.shown);
    EXPECT_NE(shown.find("Warning: Couldn't mark the user's password as expired"), std::string::npos) << shown;
    // The message has to tell the user which half was done: the new password counts from now on,
    // while the token still needs cleaning up.
    EXPECT_NE(shown.find("Error: Two-factor authentication with password for local account \"kxuser\" was "
                             "removed and the new password is set, but the record on the token was not removed: "
                             "Token device error"),
              std::string::npos)
        << shown;
    // The opposite of the restore after a failed certificate removal: here the record stays away,
    // because the new password has already replaced the old one.
    EXPECT_EQ(localRecordsFile(), noRecords());
    EXPECT_EQ(pamtester("kestrix-local-passwd", kUser, "authenticate", newPassword + "\n").status, 0);
}

TEST_F(UnsetupAuth, TheTokenPresentIsSearchedWhateverTheHostRecordNames)
{
    setUpCertificate();
    const std::string records = localRecordsFile();
    // The token that holds the account's record leaves the slot, and a second one without that
    // record takes its place. The PIN is the same, so the run gets as far as the search.
    directory_->remove(0);
    directory_->addToken("second", TestToken::Presets::vondrelQuill3("0000000C"));
    directory_->insert(0, "second");
    const CliRun run = runCli(unsetupArguments({"-l", kUser, "-p", kPin}));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Error: Record on token not found for user: \"kxuser\"\n");
    // A failed search on the token must leave the host's record whole, or the account would lose
    // its setup because the wrong token was plugged in.
    EXPECT_EQ(localRecordsFile(), records);
}

} // namespace
} // namespace Kestrix
