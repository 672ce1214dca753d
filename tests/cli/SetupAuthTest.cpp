// setup-auth run as kestrix-cli on the sandbox's configured host: the
// records it writes on the host and the token, the certificate and strong
// passwords it stores, logons through the rewritten stacks with pamtester,
// the real passwd and chage, its refusals and its rollback when the token
// or the password change fails.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "AccountHost.h"
#include "Standins.h"
#include "token/StrongPassword.h"

namespace Kestrix {
namespace {

namespace fs = std::filesystem;
using namespace KestrixTest;

// Compared with the whole of standard output, line feed included, so a single extra line from the
// tool fails the test.
const std::string kSuccess = "Successful authentication setup. Changes will take effect the next time you log in\n";
// A function: the banner is a constant of another translation unit.
std::string banner()
{
    return kGeneratedFileBannerSlashes;
}

// The certificate as the records keep it: the file's PEM text without its
// last line feed.
std::string recordedCertificate(const std::string& path)
{
    std::string pem = readText(path);
    if (pem.ends_with('\n')) {
        pem.pop_back();
    }
    return pem;
}
const std::string kRsaCertificate = std::string(KESTRIX_CLI_TEST_DATA) + "/rsa.pem";

// An absent file reads as empty text, so a test can compare the records before and after a run
// without asking first whether the file exists.
std::string localRecordsFile()
{
    return fs::exists(kLocalAuthDescPath) ? readText(kLocalAuthDescPath) : std::string();
}

std::vector<std::string> setupArguments(std::vector<std::string> options)
{
    options.insert(options.begin(), "setup-auth");
    return options;
}

// Adds nothing to AccountHost but gives these tests their own suite name and
// StrongPasswordRollback a base to build on.
class SetupAuth : public AccountHost {};

// Follows one certificate account from the command line to the host record, the token record, the
// stored certificate and a real logon. The key's id is what ties them together.
TEST_F(SetupAuth, ACertificateAccountIsWrittenOnBothSidesAndLogsOnWithThePin)
{
    const std::string certificate = createCertificate();
    // The id is taken from the token after the certificate was made, because the expected records
    // below must carry the id of that key. The size check guards the access to keys[0].
    const std::vector<std::string> keys = idsOfClass(CKO_PRIVATE_KEY);
    ASSERT_EQ(keys.size(), 1u);
    const std::string& id = keys[0];

    const CliRun run = runCli(setupArguments({"-l", kUser, "-c", certificate, "-p", kPin}));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, kSuccess);
    // The file is compared as exact text, with the JSON keys in alphabetical order. dump() puts
    // the PEM in quotes and writes its line feeds as \n escapes, as the record does. No
    // --login-policy was given, so certonly here is the default.
    EXPECT_EQ(localRecordsFile(), banner() + "[{\"auth_type\":\"cert\",\"cert\":" + nlohmann::json(recordedCertificate(certificate)).dump()
                                      + ",\"login\":\"kxuser\",\"login_policy\":\"certonly\",\"object_id\":\"" + id
                                      + "\",\"token_id\":\"" + kTokenId + "\"}]");
    // The token's record names the host by host_id because no domain was given, and lock is the
    // disconnect action used without --disconnect-policy.
    EXPECT_EQ(tokenUsersText(), "[{\"auth_type\":\"cert\",\"disconnect_action\":\"lock\",\"host_id\":\"" + hostId()
                                    + "\",\"login\":\"kxuser\",\"object_id\":\"" + id + "\"}]");
    EXPECT_EQ(idsOfClass(CKO_CERTIFICATE), std::vector<std::string>{id});
#ifndef KESTRIX_SANITIZED
    // OpenSC reads the same certificate back under the key's id.
    const ShellResult read = shell("pkcs11-tool --module " + kModule + " --read-object --type cert --id " + id
                                   + " | openssl x509 -inform der | cmp - " + certificate);
    // The status of a pipeline is that of its last command, here cmp, so zero means that the PEM
    // rebuilt from the token equals the file byte for byte.
    EXPECT_EQ(read.status, 0) << read.output;
#endif
    EXPECT_EQ(logon(kUser, kPin), 0);
    // A wrong PIN must fail as well, or the success above could come from a stack that lets
    // everybody in.
    EXPECT_NE(logon(kUser, "00000000"), 0);
}

// Sets up the same user twice with a strong password. The first run shows what changes on the host
// and the token, the second that the new password object replaces the old one instead of joining
// it.
TEST_F(SetupAuth, AStrongPasswordAccountChangesTheLocalPasswordAndItsAgeing)
{
    const std::string hashBefore = shadowHash(kUser);
    const CliRun run = runCli(setupArguments({"-l", kUser, "--passwd", "-e", "30", "-p", kPin, "--disconnect-policy", "none"}));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, kSuccess);
    EXPECT_NE(shadowHash(kUser), hashBefore);
    // LC_ALL=C keeps chage's wording and tabs as the next checks expect them. chage reports
    // "password must be changed" for an account whose password is marked as expired, and the 30
    // days come from -e 30.
    const std::string ageing = shell("LC_ALL=C chage -l " + kUser).output;
    EXPECT_NE(ageing.find("Last password change\t\t\t\t\t: password must be changed\n"), std::string::npos) << ageing;
    EXPECT_NE(ageing.find("Maximum number of days between password change\t\t: 30\n"), std::string::npos) << ageing;

    const std::vector<std::string> labels = strongPasswordLabels();
    ASSERT_EQ(labels.size(), 1u);
    // For a password account object_id holds the label of the strong password object, where a
    // certificate account has the id of its key. The record has no cert and no login_policy.
    EXPECT_EQ(localRecordsFile(), banner() + "[{\"auth_type\":\"passwd\",\"login\":\"kxuser\",\"object_id\":\"" + labels[0]
                                      + "\",\"token_id\":\"" + kTokenId + "\"}]");
    EXPECT_EQ(tokenUsersText(), "[{\"auth_type\":\"passwd\",\"disconnect_action\":\"none\",\"host_id\":\"" + hostId()
                                    + "\",\"login\":\"kxuser\",\"object_id\":\"" + labels[0] + "\"}]");
    EXPECT_EQ(logon(kUser, kPin), 0);
    // The password the user had before the setup must no longer work.
    EXPECT_NE(logon(kUser, kUserPassword), 0);

    // Again: a new object, the old one gone, still one record.
    const CliRun again = runCli(setupArguments({"-l", kUser, "--passwd", "-p", kPin}));
    ASSERT_EQ(again.status, 0) << again.err;
    const std::vector<std::string> newLabels = strongPasswordLabels();
    ASSERT_EQ(newLabels.size(), 1u);
    EXPECT_NE(newLabels[0], labels[0]);
    // The second run gave no --disconnect-policy, so the record goes back to the default lock and
    // doesn't keep the none of the first run.
    EXPECT_EQ(tokenUsersText(), "[{\"auth_type\":\"passwd\",\"disconnect_action\":\"lock\",\"host_id\":\"" + hostId()
                                    + "\",\"login\":\"kxuser\",\"object_id\":\"" + newLabels[0] + "\"}]");
    EXPECT_EQ(logon(kUser, kPin), 0);
}

// The error is given without the leading "Error: " and the final line feed, which the loop adds.
// The name only labels a failed check.
struct OptionCase {
    const char* name;
    std::vector<std::string> options;
    std::string error;
};

TEST_F(SetupAuth, OptionsAreRefusedBeforeAnyTokenIsRead)
{
    const std::string missing = (files_.path() / "missing.pem").string();
    // The order of the checks matters here. CertAndPasswd names a certificate file that doesn't
    // exist, yet the conflict must be reported and not the file; MissingCertificate, with no
    // conflict, is the row that gets as far as the file. Rows about a bad policy value use a real
    // certificate instead.
    const std::vector<OptionCase> cases = {
        {"NoLogin", {"--passwd"}, "Option --login should be specified"},
        {"CertAndPasswd", {"-l", "u", "-c", missing, "--passwd"}, "Found conflicting options: --cert and --passwd"},
        {"PolicyAndDomain", {"-l", "u", "-c", missing, "--login-policy", "certonly", "-d", "example.org"},
         "Found conflicting options: --login-policy and --domain"},
        {"PolicyAndPasswd", {"-l", "u", "--passwd", "--login-policy", "certandpass"},
         "Found conflicting options: --login-policy and --passwd"},
        // Written on the command line, the default value still conflicts.
        {"CertAndDefaultDays", {"-l", "u", "-c", missing, "--expire-days=-1"},
         "Found conflicting options: --cert and --expire-days"},
        {"CertAndDays", {"-l", "u", "-c", missing, "-e", "30"}, "Found conflicting options: --cert and --expire-days"},
        {"NeitherCertNorPasswd", {"-l", "u"}, "At least one of the --passwd or --cert options should be specified"},
        {"PolicyNone", {"-l", "u", "-c", kRsaCertificate, "--login-policy", "none"},
         "Invalid --login-policy argument: none"},
        {"PolicyUnknown", {"-l", "u", "-c", kRsaCertificate, "--login-policy", "always"},
         "Bad login policy provided: always"},
        {"DisconnectUnknown", {"-l", "u", "--passwd", "--disconnect-policy", "logout"},
         "Invalid --disconnect-policy argument: logout"},
        {"MissingCertificate", {"-l", "u", "-c", missing}, "File not found at specified path: " + missing},
        {"ZeroDays", {"-l", "u", "--passwd", "--expire-days=0"}, "Wrong expire value"},
        {"NegativeDays", {"-l", "u", "--passwd", "--expire-days=-5"}, "Wrong expire value"},
        {"DaysForDomain", {"-l", "u", "--passwd", "-d", "example.org", "-e", "30"},
         "Option --expire-days can only be set for local users with authentication via a strong password"},
    };
    for (const OptionCase& testCase : cases) {
        const CliRun run = runCli(setupArguments(testCase.options));
        EXPECT_EQ(run.status, 1) << testCase.name;
        // Compared as a whole, so a run must stop at its first error: a second message or a prompt
        // on this stream would fail the row.
        EXPECT_EQ(run.err, "Error: " + testCase.error + "\n") << testCase.name;
        EXPECT_EQ(run.out, "") << testCase.name;
    }
    // Checked once after the loop, since a record written by one of the rows would still be there.
    EXPECT_EQ(tokenUsersText(), "");
    // configure left the empty list; nothing was added to it.
    EXPECT_TRUE(loadLocalUsers().empty());
}

TEST_F(SetupAuth, AdministratorsGetNeitherStrongPasswordsNorCertificateOnly)
{
    // Membership in the sudo group is what makes this user an administrator, unlike root, who is
    // one by himself.
    addUser("kxadmin", "sudo");
    struct Case {
        std::vector<std::string> options;
        std::string error;
    };
    // The certificate rows give no --login-policy, so it is the default certonly that gets
    // refused, and the message points to certandpass as the way out.
    std::vector<Case> cases = {
        {{"-l", "root", "-c", kRsaCertificate, "-p", kPin},
         "Login policy \"certonly\" isn't available for root and users with access to sudo. Use authentication setup "
         "with argument --login-policy certandpass"},
        {{"-l", "kxnobody", "--passwd", "-p", kPin}, "User not found on host"},
    };
#ifndef KESTRIX_SANITIZED
    // The sudo group is learnt from sudo itself, which the sanitized
    // program's child does not get to answer alike.
    cases.insert(cases.end(), {
        {{"-l", "kxadmin", "--passwd", "-p", kPin},
         "Can't use argument --passwd: authentication via strong password isn't available for root and users with "
         "access to sudo. Use authentication setup with arguments --cert and --login-policy certandpass"},
        {{"-l", "kxadmin", "-c", kRsaCertificate, "-p", kPin},
         "Login policy \"certonly\" isn't available for root and users with access to sudo. Use authentication setup "
         "with argument --login-policy certandpass"},
    });
#endif
    // The administrator's own language settings, which sudo keeps and which
    // outrank LANG, change nothing.
    for (const bool german : {false, true}) {
        // The first pass runs with the environment as it is, the second repeats the same rows with
        // these variables set. The expected messages stay the English ones, and so does the answer
        // about sudo.
        if (german) {
            ::setenv("LANGUAGE", "de", 1);
            ::setenv("LC_ALL", "C.UTF-8", 1);
        }
        for (const auto& testCase : cases) {
            const CliRun run = runCli(setupArguments(testCase.options));
            EXPECT_EQ(run.status, 1) << german;
            EXPECT_EQ(run.err, "Error: " + testCase.error + "\n") << german;
        }
    }
    ::unsetenv("LANGUAGE");
    ::unsetenv("LC_ALL");
    EXPECT_EQ(tokenUsersText(), "");
}

// No sudo on the host: nobody may use it, and certonly is allowed; a sudo
// that is there but cannot be run says nothing, and certonly is refused.
TEST_F(SetupAuth, AHostWithoutSudoAllowsCertificateOnly)
{
    const std::string certificate = createCertificate();
    {
        const HiddenProgram noSudo("/usr/bin/sudo");
        // Mode 0 gives a file that exists but can't be run. Even root needs at least one execute
        // bit to run a program, so this is the unclear case and not the case of no sudo.
        KestrixTest::installFile("/bin/true", "/usr/bin/sudo", 0);
        const CliRun unclear = runCli(setupArguments({"-l", kUser, "-c", certificate, "-p", kPin}));
        EXPECT_EQ(unclear.status, 1);
        EXPECT_NE(unclear.err.find("Couldn't find out whether " + kUser + " may use sudo: "), std::string::npos)
            << unclear.err;
        // The refused run must leave the empty list behind, so that the record found further down
        // can only come from the second run.
        EXPECT_EQ(localRecordsFile(), banner() + "[]");
        // Now the path is really empty. This must happen before the second run, which is to see a
        // host without sudo.
        fs::remove("/usr/bin/sudo");

        const CliRun run = runCli(setupArguments({"-l", kUser, "-c", certificate, "-p", kPin}));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, kSuccess);
    }
    // The records are read and the logons tried after the block, when noSudo has gone out of
    // scope.
    EXPECT_NE(localRecordsFile().find("\"login_policy\":\"certonly\""), std::string::npos);
    EXPECT_EQ(logon(kUser, kPin), 0);
    EXPECT_NE(logon(kUser, kUserPassword), 0);
}

TEST_F(SetupAuth, OnlyALocalSetupNeedsRoot)
{
    // setpriv gives up root's user, group and supplementary groups before the tool starts. The
    // commands add 2>&1 because the refusals are read from the captured output.
    const std::string asNobody = "setpriv --reuid=nobody --regid=nogroup --clear-groups " + cliPath() + " setup-auth ";
    const ShellResult local = shell(asNobody + "-l " + kUser + " --passwd -p " + kPin + " 2>&1");
    EXPECT_EQ(local.output, "Error: run as root\n");
    // Past the root check: it stops at the host's missing domain.
    const ShellResult domain = shell(asNobody + "-l jdoe -d example.org --passwd -p " + kPin + " 2>&1");
    EXPECT_EQ(domain.output, "Error: Application isn't configured for domain operations\n");
}

TEST_F(SetupAuth, AFailingUsersDescriptionWriteRestoresTheHostRecords)
{
    const std::string certificate = createCertificate();
    // A record of another user makes the list non-empty beforehand, so the comparison at the end
    // shows that the rollback keeps foreign records and doesn't merely empty the file.
    saveLocalUsers({{"kxother", AuthType::Passwd}});
    const std::string before = localRecordsFile();
    // The certificate is the first object made, the users description the
    // second.
    directory_->addFault("C_CreateObject", CKR_DEVICE_MEMORY, 2, 1);
    // When the second object fails, the certificate is on the token already but no users
    // description is. The run must report the token's error and leave the host records as they
    // were.
    const CliRun run = runCli(setupArguments({"-l", kUser, "-c", certificate, "-p", kPin}));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Error: Not enough memory on token to complete this operation\n");
    EXPECT_EQ(localRecordsFile(), before);
    EXPECT_EQ(tokenUsersText(), "");
}

// Starts from a finished strong password setup, so each test here runs setup-auth over an existing
// account and a rollback has a real earlier state to come back to.
class StrongPasswordRollback : public SetupAuth {
protected:
    void SetUp() override
    {
        SetupAuth::SetUp();
        // A skip inside the base SetUp returns from that function only. Without this check the
        // setup below would still run on a host that was never prepared.
        if (IsSkipped()) {
            return;
        }
        const CliRun first = runCli(setupArguments({"-l", kUser, "--passwd", "-p", kPin}));
        ASSERT_EQ(first.status, 0) << first.err;
        // Taken after the first setup has succeeded, so "before" means the state between the first
        // and the second run.
        usersBefore_ = tokenUsersText();
        labelsBefore_ = strongPasswordLabels();
        recordsBefore_ = localRecordsFile();
        hashBefore_ = shadowHash(kUser);
    }

    // Covers the four places a setup changes: the users description and the strong password
    // objects on the token, the records on the host and the user's hash in shadow. The labels
    // stand for the password objects; their contents are not compared.
    void expectAsBefore()
    {
        EXPECT_EQ(tokenUsersText(), usersBefore_);
        EXPECT_EQ(strongPasswordLabels(), labelsBefore_);
        EXPECT_EQ(localRecordsFile(), recordsBefore_);
        EXPECT_EQ(shadowHash(kUser), hashBefore_);
    }

    std::string usersBefore_;
    std::vector<std::string> labelsBefore_;
    std::string recordsBefore_;
    std::string hashBefore_;
};

TEST_F(StrongPasswordRollback, AFailingStrongPasswordWriteRestoresTheTokenAndTheHost)
{
    // The users description is made first, the strong password second.
    directory_->addFault("C_CreateObject", CKR_DEVICE_MEMORY, 2, 1);
    const CliRun run = runCli(setupArguments({"-l", kUser, "--passwd", "-p", kPin}));
    EXPECT_EQ(run.status, 1);
    // The rollback finds no new strong password to take away, and says so.
    EXPECT_EQ(run.err, "No strong password object found on token\n"
                       "Error: Not enough memory on token to complete this operation\n");
    expectAsBefore();
}

TEST_F(StrongPasswordRollback, AFailingPasswordChangeRestoresTheTokenAndTheHost)
{
    // pam_deny refuses the password change, and requisite ends the stack at that point. The
    // failure thus comes from the host's side while the token itself works.
    writeText("/etc/pam.d/kestrix-local-passwd", "password requisite pam_deny.so\n");
    const CliRun run = runCli(setupArguments({"-l", kUser, "--passwd", "-p", kPin}));
    EXPECT_EQ(run.status, 1);
    // rfind with position 0 matches at the start of the text only, so this tests a prefix. The
    // rest of the message is left open.
    EXPECT_EQ(run.err.rfind("Error: ", 0), 0u) << run.err;
    expectAsBefore();
}

// Once the account's password is the new one on the token, undoing the
// setup would leave a password nobody holds: the setup stands and the
// failing step is named.
TEST_F(StrongPasswordRollback, AFailingExpiryAfterThePasswordChangeKeepsTheNewSetup)
{
    // This passwd prints nothing and exits with 1. The hash still changes below, so the new
    // password isn't set through this program; what fails is marking it as expired.
    const ReplacedProgram passwd("/usr/bin/passwd", ReplacedProgram::printing("", 1));
    const CliRun run = runCli(setupArguments({"-l", kUser, "--passwd", "-e", "30", "-p", kPin}));
    // A failure at this late step is a warning and not an error: the run ends with 0 and prints
    // the usual success line.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, kSuccess);
    EXPECT_EQ(run.err.rfind("Warning: Couldn't mark the user's password as expired", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("is set and kept on the token"), std::string::npos) << run.err;

    // One object is left and its label is a new one, so the old password is gone. The same label
    // must stand in the host's and the token's records, and the logon shows that the password on
    // the token is the one in shadow.
    const std::vector<std::string> labels = strongPasswordLabels();
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_NE(labels, labelsBefore_);
    EXPECT_NE(localRecordsFile().find(labels[0]), std::string::npos) << localRecordsFile();
    EXPECT_NE(tokenUsersText().find(labels[0]), std::string::npos) << tokenUsersText();
    EXPECT_NE(shadowHash(kUser), hashBefore_);
    EXPECT_EQ(logon(kUser, kPin), 0);
}

TEST_F(SetupAuth, ADomainStrongPasswordReachesTheDirectoryToolOnItsInputOnly)
{
    GlobalConfig config = GlobalConfig::load();
    // Without a domain type the run would stop with "Application isn't configured for domain
    // operations", as OnlyALocalSetupNeedsRoot shows.
    config.domainType = DomainType::Ipa;
    config.save();
    installFile(fs::path(KESTRIX_STANDINS) / "directory-tool", "/usr/bin/ipa", 0755);
    const fs::path standin = "/var/lib/directory-standin";
    // Clears what an earlier run may have logged, since calls and input are compared as whole
    // texts below.
    fs::remove_all(standin);
    // The administrator's ticket is there already: nothing is asked.
    const ReplacedProgram klist("/usr/bin/klist",
                                ReplacedProgram::printing("Default principal: admin@EXAMPLE.ORG\n", 0));

    const CliRun run =
        runCli(setupArguments({"-l", "jdoe", "-d", "example.org", "--passwd", "--domain-admin", "admin", "-p", kPin}));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, kSuccess);
    // configure left the empty list; nothing was added to it.
    EXPECT_TRUE(loadLocalUsers().empty());
    const std::vector<std::string> labels = strongPasswordLabels();
    ASSERT_EQ(labels.size(), 1u);
    // A domain account is recorded with its domain where a local one has host_id.
    EXPECT_EQ(tokenUsersText(), "[{\"auth_type\":\"passwd\",\"disconnect_action\":\"lock\",\"domain\":\"example.org\","
                                "\"login\":\"jdoe\",\"object_id\":\"" + labels[0] + "\"}]");

    std::string password;
    for (const auto& object : stored().objects) {
        if (textAttribute(object, CKA_LABEL) == labels[0]) {
            // The serial is part of the descrambling and must have the form a token reports it in:
            // 16 characters, filled up with blanks on the right. An 8-character serial is thus
            // followed by 8 blanks.
            std::array<unsigned char, 16> serial{};
            serial.fill(' ');
            const std::string number = stored().serial;
            std::copy(number.begin(), number.end(), serial.begin());
            password = details::descrambleStrongPassword(object.attributes.at(CKA_VALUE), serial);
        }
    }
    // This has to be an assertion that stops the test. If no object matched, the password would be
    // empty, and find() reports an empty text as found at position 0 in any string, so the last
    // loop would fail for the wrong reason.
    ASSERT_EQ(password.size(), 72u);
    EXPECT_EQ(readText(standin / "calls"), "ipa\n  user-mod\n  jdoe\n  --password\n");
    // The tool gets the password twice, as the new one and its repetition, on a line each. With 72
    // characters that makes 146 characters after the heading.
    EXPECT_EQ(readText(standin / "input"), "[ipa]\n" + password + "\n" + password + "\n");
    // Arguments and environment can be seen by other processes and the output may end up in a log,
    // so the password must turn up in none of them.
    for (const std::string& seen : {readText(standin / "calls"), readText(standin / "environment"), run.out, run.err}) {
        EXPECT_EQ(seen.find(password), std::string::npos);
    }
}

} // namespace
} // namespace Kestrix
