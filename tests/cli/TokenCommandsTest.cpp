// change-pin and create-cert of the real kestrix-cli against tokens of the
// test token module installed in the vendor library directory of the
// sandbox: PINs typed at a pseudo-terminal, requests and certificates
// checked by openssl and GnuTLS's certtool, and what stays on the token.
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CliRun.h"
#include "Shell.h"
#include "TempDir.h"
#include "core/Constants.h"
#include "testtoken/control/ModuleDirectory.h"
#include "testtoken/control/ModuleInstall.h"
#include "testtoken/control/Presets.h"
#include "token/OpensslOwners.h"
#include "utils/Files.h"

namespace Kestrix {
namespace {

namespace fs = std::filesystem;
namespace Presets = TestToken::Presets;
using KestrixTest::CliRun;
using KestrixTest::kEndOfInput;
using KestrixTest::runCli;
using KestrixTest::runCliOnTerminal;
using KestrixTest::TerminalRun;
using KestrixTest::TerminalStep;

// The default PIN, which the tests type or pass with -p to log in to a token that install() has
// just set up.
const std::string kPin = Presets::kDefaultUserPin;
const std::string kNewPin = "24681357";
// Typed at the repeat prompt to cause a mismatch, so it must differ from kNewPin.
const std::string kOtherPin = "97531864";
constexpr const char* kTokenName = "token";
// Both the place where install() puts the module and the path given to pkcs11-tool. It lies inside
// kPkcs11LibraryDir, which SetUp and TearDown delete, so the module does not outlive its test.
const std::string kModule = std::string(kPkcs11LibraryDir) + "/libvondrel.so";

// Terminal sequences expected around the success message: a reset, then colour 32, green. The run
// on a pipe expects the same message without them.
const std::string kGreen = "\x1b[0m\x1b[0;32m";
const std::string kReset = "\x1b[0m\x1b[0m";

// Runs the command as a separate process, so test and command share state only through files:
// install() writes a token into a module directory under state_, the installed module is given
// that directory's root, and stored() reads the token back afterwards. What the command writes
// goes to output_. GoogleTest builds a new fixture for each test, so neither temporary directory
// carries over.
class TokenCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to come first, because the lines below change the environment and delete a system
        // directory.
        KESTRIX_REQUIRE_SANDBOX();
        ::unsetenv("KESTRIX_TESTTOKEN_DIR");
        // Clears modules left by an earlier run, so that the one from install() is alone in the
        // directory.
        fs::remove_all(kPkcs11LibraryDir);
    }

    void TearDown() override
    {
        // GoogleTest calls TearDown even when SetUp has skipped the test or failed fatally, so the
        // deletion needs its own check here.
        if (KestrixTest::insideSandbox()) {
            fs::remove_all(kPkcs11LibraryDir);
        }
    }

    // The token alone in the maker's library, found where the tool looks.
    void install(const TestToken::TokenState& token)
    {
        // The directory is kept in the fixture so that a test can inspect or change the token
        // after the module is installed. The token is added under its name before insert() puts
        // that name into slot 0.
        directory_.emplace(TestToken::ModuleDirectory::create(state_.path() / "state", Presets::belmoLibrary()));
        directory_->addToken(kTokenName, token);
        directory_->insert(0, kTokenName);
        TestToken::installModule(kModule, directory_->root());
    }

    // Reads the token anew at each call, so results from before and after a command can be
    // compared. install() must have run, as directory_ is empty until then.
    TestToken::TokenState stored() { return directory_->token(kTokenName); }

    // Counts private and public keys separately, so one complete pair gives 2. Objects of another
    // class, or without a class attribute, add nothing.
    std::size_t keyObjects()
    {
        std::size_t count = 0;
        // The loop may walk a member of the temporary that stored() returns: binding the range to
        // a data member keeps the whole temporary alive until the loop ends. A reference returned
        // by a member function would not do that.
        for (const auto& object : stored().objects) {
            const auto found = object.attributes.find(CKA_CLASS);
            if (found != object.attributes.end()) {
                // The attribute is held as raw bytes and read in the machine's own representation,
                // so the value must be at least as long as a CK_OBJECT_CLASS.
                const CK_OBJECT_CLASS objectClass = *reinterpret_cast<const CK_OBJECT_CLASS*>(found->second.data());
                count += objectClass == CKO_PRIVATE_KEY || objectClass == CKO_PUBLIC_KEY ? 1 : 0;
            }
        }
        return count;
    }

    KestrixTest::TempDir state_;
    KestrixTest::TempDir output_;
    // Empty until install(). Declared after state_, and therefore destroyed before the temporary
    // directory that holds its files.
    std::optional<TestToken::ModuleDirectory> directory_;
};

// Pairs a prompt with the keys typed at it. An ordinary entry must bring its own newline, while
// kEndOfInput and kInterrupt are passed without one.
TerminalStep at(const std::string& prompt, const std::string& keys)
{
    return {prompt, keys};
}

// The prompt shows the serial number in decimal, padded to ten digits: the token installed with
// the hexadecimal serial 0000000B appears as 0000000011, and --token-id 11 selects it.
const std::string kCurrentPrompt = "Enter token (0000000011) PIN-code: ";
const std::string kNewPrompt = "Enter new PIN-code: ";
const std::string kRepeatPrompt = "Repeat new PIN-code: ";
// Only the word "Error: " is red, colour 31; the message follows a reset.
const std::string kMismatch = "\x1b[0m\x1b[0;31mError: \x1b[0m\x1b[0mPIN-codes don't match\n";

TEST_F(TokenCommands, ChangePinAsksAgainAfterAMismatchAndTheNewPinWorks)
{
    install(Presets::vondrelQuill3("0000000B"));
    const TerminalRun run = runCliOnTerminal(
        {"change-pin"}, {at(kCurrentPrompt, kPin + "\n"), at(kNewPrompt, kNewPin + "\n"),
                         at(kRepeatPrompt, kOtherPin + "\n"), at(kNewPrompt, kNewPin + "\n"),
                         at(kRepeatPrompt, kNewPin + "\n")});
    EXPECT_EQ(run.status, 0);
    // The whole transcript is compared, so an echoed PIN or a second question for the current PIN
    // would fail here. After the mismatch both new PIN prompts come again, not just the repeat.
    EXPECT_EQ(run.shown, kCurrentPrompt + "\n" + kNewPrompt + "\n" + kRepeatPrompt + "\n" + kMismatch + kNewPrompt
                             + "\n" + kRepeatPrompt + "\n" + kGreen + "PIN-code changed successfully" + kReset + "\n");
    EXPECT_TRUE(run.echoAtEnd);

    // The new PIN is the current one now, and the old one is refused.
    const TerminalRun back = runCliOnTerminal(
        {"change-pin", "--token-id", "11"},
        {at(kCurrentPrompt, kPin + "\n"), at("PIN-code: ", kNewPin + "\n"), at(kNewPrompt, kPin + "\n"),
         at(kRepeatPrompt, kPin + "\n")});
    EXPECT_EQ(back.status, 0) << back.shown;
    // The old PIN is the one wrong entry of this run and leaves 9 attempts. The run still ends
    // with status 0, because the next entry, the new PIN, is accepted and the old PIN is then set
    // again.
    EXPECT_NE(back.shown.find("Incorrect PIN-code. Attempts left: 9"), std::string::npos) << back.shown;
}

TEST_F(TokenCommands, ChangePinGivesUpAfterThreeMismatchesWithThePinUnchanged)
{
    install(Presets::vondrelQuill3("0000000B"));
    // Comparing the stored hash checks the token itself, without a further login that could alter
    // its state.
    const std::string before = stored().user.hash;
    std::vector<TerminalStep> steps{at(kCurrentPrompt, kPin + "\n")};
    // Three rounds of two entries follow the current PIN, which makes seven steps in all.
    for (int i = 0; i < 3; ++i) {
        steps.push_back(at(kNewPrompt, kNewPin + "\n"));
        steps.push_back(at(kRepeatPrompt, kOtherPin + "\n"));
    }
    const TerminalRun run = runCliOnTerminal({"change-pin"}, steps);
    EXPECT_EQ(run.status, 1);
    const std::string pair = kNewPrompt + "\n" + kRepeatPrompt + "\n" + kMismatch;
    // The exact text also shows that no fourth round is offered: the final error comes straight
    // after the third mismatch.
    EXPECT_EQ(run.shown, kCurrentPrompt + "\n" + pair + pair + pair
                             + "\x1b[0m\x1b[0;31mError: \x1b[0m\x1b[0mCouldn't change PIN-code\n");
    EXPECT_TRUE(run.echoAtEnd);
    EXPECT_EQ(stored().user.hash, before);
}

// One way to abandon the new PIN. The name becomes part of the test's name, so it must be unique
// and made of letters, digits or underscores.
struct AbortCase {
    const char* name;
    std::vector<TerminalStep> steps;
};

// GoogleTest finds this overload through the namespace of AbortCase, so it has to stay beside the
// type. Without it a failure would print the raw bytes of the struct.
void PrintTo(const AbortCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class ChangePinAbort : public TokenCommands, public ::testing::WithParamInterface<AbortCase> {};

TEST_P(ChangePinAbort, EndsTheCommandWithTheEchoOnAndThePinUnchanged)
{
    install(Presets::vondrelQuill3("0000000B"));
    const std::string before = stored().user.hash;
    // stty, run in the same terminal afterwards, tells whether it echoes.
    const TerminalRun run = KestrixTest::runProgramOnTerminal(
        {"sh", "-c", "\"$0\" change-pin; echo \"status $?\"; stty -a", KestrixTest::cliPath()}, GetParam().steps);
    // The shell prints the command's status itself, since its own exit status is that of stty.
    // Finding "status 1" directly after the message also shows that nothing else was printed in
    // between.
    EXPECT_NE(run.shown.find("Error: \x1b[0m\x1b[0mPIN-code change has been aborted\nstatus 1\n"),
              std::string::npos)
        << run.shown;
    // stty writes a disabled setting with a leading minus, so the blank before the word matches
    // only when echo is on.
    EXPECT_NE(run.shown.find(" echo "), std::string::npos) << run.shown;
    // The trailing blank keeps other settings that begin the same way, such as -echonl, from
    // matching.
    EXPECT_EQ(run.shown.find("-echo "), std::string::npos) << run.shown;
    EXPECT_EQ(stored().user.hash, before);
}

// An empty line and the end of input are each tried at both prompts, so all four ways must lead to
// the same message and leave the hash alone.
INSTANTIATE_TEST_SUITE_P(
    Answers, ChangePinAbort,
    ::testing::Values(
        AbortCase{"EmptyFirstEntry", {at(kCurrentPrompt, kPin + "\n"), at(kNewPrompt, "\n")}},
        AbortCase{"EmptyRepeat",
                  {at(kCurrentPrompt, kPin + "\n"), at(kNewPrompt, kNewPin + "\n"), at(kRepeatPrompt, "\n")}},
        AbortCase{"EndOfInputAtFirstEntry", {at(kCurrentPrompt, kPin + "\n"), at(kNewPrompt, kEndOfInput)}},
        AbortCase{"EndOfInputAtRepeat",
                  {at(kCurrentPrompt, kPin + "\n"), at(kNewPrompt, kNewPin + "\n"), at(kRepeatPrompt, kEndOfInput)}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(TokenCommands, AnInterruptAtTheNewPinPromptLeavesTheTerminalEchoing)
{
    install(Presets::vondrelQuill3("0000000B"));
    const TerminalRun run = runCliOnTerminal(
        {"change-pin"}, {at(kCurrentPrompt, kPin + "\n"), at(kNewPrompt, KestrixTest::kInterrupt)});
    // The usual status for a program ended by a signal: SIGINT is 2, which gives 130. The
    // interrupt arrives while a hidden entry is being read, so the echo has to be restored on this
    // path too.
    EXPECT_EQ(run.status, 128 + SIGINT);
    EXPECT_TRUE(run.echoAtEnd);
}

TEST_F(TokenCommands, ChangePinWithInputAtItsEndAbortsAfterTheCurrentPin)
{
    install(Presets::vondrelQuill3("0000000B"));
    const CliRun run = runCli({"change-pin"}, kPin + "\n");
    EXPECT_EQ(run.status, 1);
    // The input holds just the current PIN, so the new PIN prompt is still printed before its read
    // meets the end. On pipes the prompts go to standard output and the error to standard error,
    // without colours.
    EXPECT_EQ(run.out, kCurrentPrompt + "\n" + kNewPrompt + "\n");
    EXPECT_EQ(run.err, "Error: PIN-code change has been aborted\n");
}

// A script's answers on a pipe: the command takes its three lines and
// leaves the next one to whatever reads the pipe after it.
TEST_F(TokenCommands, ChangePinWithPipedPinsTakesItsLinesAndLeavesTheNext)
{
    install(Presets::vondrelQuill3("0000000B"));
    const std::string before = stored().user.hash;
    std::string rest;
    const CliRun run = KestrixTest::runCliSharingInput(
        {"change-pin"}, kPin + "\n" + kNewPin + "\n" + kNewPin + "\nnext line\n", rest);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, kCurrentPrompt + "\n" + kNewPrompt + "\n" + kRepeatPrompt + "\n"
                           + "PIN-code changed successfully\n");
    // The counterpart of the tests that expect an unchanged hash: a successful change does alter
    // it, so those comparisons mean something.
    EXPECT_NE(stored().user.hash, before);
    // Reading ahead into a buffer would swallow this line, so the command must stop exactly after
    // its third newline.
    EXPECT_EQ(rest, "next line\n");
}

TEST_F(TokenCommands, ChangePinStopsAtOnceWhenThePinPolicyRefusesTheNewPin)
{
    TestToken::TokenState token = Presets::vondrelQuill3("0000000B");
    Presets::PinPolicyRules rules;
    rules.minLength = 6;
    // kNewPin has eight digits, so it meets the minimum of 6 and fails only for want of a capital
    // letter.
    rules.uppercaseRequired = true;
    token.addObject(Presets::pinPolicyObject(rules));
    install(token);
    const TerminalRun run = runCliOnTerminal(
        {"change-pin"}, {at(kCurrentPrompt, kPin + "\n"), at(kNewPrompt, kNewPin + "\n"),
                         at(kRepeatPrompt, kNewPin + "\n"), at(kNewPrompt, "Upper" + kNewPin + "\n")});
    EXPECT_EQ(run.status, 1);
    // The first and last occurrence are the same, so the prompt was not shown twice. The last
    // scripted step offers a PIN with a capital letter, ready in case the command did ask again.
    EXPECT_EQ(run.shown.find(kNewPrompt), run.shown.rfind(kNewPrompt)) << run.shown;
    EXPECT_NE(run.shown.find("Error: "), std::string::npos) << run.shown;
    EXPECT_TRUE(run.echoAtEnd);
}

TEST_F(TokenCommands, ALoginWithTheInitialPinIsWarnedAboutOnStandardError)
{
    TestToken::TokenState token = Presets::vondrelQuill3("0000000B");
    // Marks the user PIN as still to be changed, which is the state the warning is about. The
    // login itself goes through and the request is made.
    token.user.toBeChanged = true;
    install(token);
    const fs::path file = output_.path() / "request.pem";
    const CliRun run = runCli({"create-cert", "-p", kPin, "-o", file.string(), "--dn", "CN", "Sidorov"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "Warning: Usage of default PIN-code is unsafe!\n");
    EXPECT_EQ(run.out, "The certificate request was successfully created and saved in " + file.string() + "\n");
}

// Merges standard error into the result, because openssl reports "verify OK" there. The exit
// status is dropped, so callers have to check the text. The arguments pass through a shell
// unquoted, so paths must hold no blanks or special characters.
std::string opensslSays(const std::string& arguments)
{
    return KestrixTest::shell("openssl " + arguments + " 2>&1").output;
}

TEST_F(TokenCommands, CreateCertWritesAnRsaRequestThatVerifies)
{
    install(Presets::vondrelQuill3("0000000B"));
    // The directory "new" does not exist yet, so the command has to create it.
    const fs::path file = output_.path() / "new" / "request.pem";
    const CliRun run = runCli({"create-cert", "-o", file.string(), "--dn", "CN", "Sidorov", "--dn", "ST", "Moscow"},
                              kPin + "\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, kCurrentPrompt + "\nThe certificate request was successfully created and saved in "
                           + file.string() + "\n");
    const std::string pem = Utils::readFile(file);
    EXPECT_EQ(pem.rfind("-----BEGIN CERTIFICATE REQUEST-----\n", 0), 0u);
    EXPECT_TRUE(pem.ends_with("-----END CERTIFICATE REQUEST-----\n")) << pem;
    const std::string verified = opensslSays("req -verify -noout -subject -nameopt compat -in " + file.string());
    EXPECT_NE(verified.find("verify OK"), std::string::npos) << verified;
    // C=RU was not asked for: the command adds it, and places it between CN and ST. The compat
    // option makes openssl print names in this slash form.
    EXPECT_NE(verified.find("subject=/CN=Sidorov/C=RU/ST=Moscow"), std::string::npos) << verified;
    EXPECT_NE(opensslSays("req -noout -text -in " + file.string()).find("Public-Key: (2048 bit)"), std::string::npos);
    // One private and one public key: the pair made for the request stays on the token.
    EXPECT_EQ(keyObjects(), 2u);
}

// Returns the length of the validity period in days, or -1 when the text is no certificate, the
// times cannot be compared or the period is not a whole number of days. No expected value is
// negative, so each of these fails the comparison.
long validityDays(const std::string& pem)
{
    const BioOwner text(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    const X509Owner certificate(PEM_read_bio_X509(text.get(), nullptr, nullptr, nullptr));
    int days = -1;
    int seconds = -1;
    if (!certificate
        || ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(certificate.get()), X509_get0_notAfter(certificate.get()))
               != 1) {
        return -1;
    }
    return seconds == 0 ? days : -1;
}

TEST_F(TokenCommands, SelfSignedCertificatesTakeTheirDaysAndTheLastValueOfEachName)
{
    install(Presets::vondrelQuill3("0000000B"));
    const struct {
        std::vector<std::string> days;
        // Without --days the period is 1095 days, three years of 365. The value also names the
        // output file, so each case writes its own.
        long expected;
    } cases[] = {{{}, 1095}, {{"--days", "1"}, 1}, {{"--days", "5500"}, 5500}};
    for (const auto& testCase : cases) {
        const fs::path file = output_.path() / ("certificate" + std::to_string(testCase.expected) + ".pem");
        // One --dn can carry several name and value pairs, and the option may be repeated. CN
        // comes twice here, and the later value has to win.
        std::vector<std::string> arguments{"create-cert", "-s",   "-p",   kPin,      "-o",   file.string(), "--dn",
                                           "CN",          "First", "O",   "Org",     "--dn", "CN",          "Second"};
        arguments.insert(arguments.end(), testCase.days.begin(), testCase.days.end());
        const CliRun run = runCli(arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "The self-signed certificate was successfully created and saved in " + file.string() + "\n");
        const std::string pem = Utils::readFile(file);
        EXPECT_EQ(validityDays(pem), testCase.expected);
        const std::string subject = opensslSays("x509 -noout -subject -issuer -nameopt compat -in " + file.string());
        // Second takes over the leading place of First instead of being added at the end. Equal
        // subject and issuer are what make the certificate self-signed.
        EXPECT_EQ(subject, "subject=/CN=Second/C=RU/O=Org\nissuer=/CN=Second/C=RU/O=Org\n");
        EXPECT_TRUE(pem.ends_with("-----END CERTIFICATE-----\n") && !pem.ends_with("\n\n"));
    }
}

// certtoolAlgorithm is the name certtool prints for the key, which differs from the one
// kestrix-cli takes after -a.
struct GostCase {
    const char* algorithm;
    bool selfSigned;
    const char* certtoolAlgorithm;
};

void PrintTo(const GostCase& testCase, std::ostream* out)
{
    *out << testCase.algorithm << (testCase.selfSigned ? " certificate" : " request");
}

class CreateCertGost : public TokenCommands, public ::testing::WithParamInterface<GostCase> {};

TEST_P(CreateCertGost, MakesWhatCerttoolVerifies)
{
    install(Presets::vondrelQuill3("0000000B"));
    const fs::path file = output_.path() / "gost.pem";
    std::vector<std::string> arguments{"create-cert", "-a", GetParam().algorithm, "-p", kPin, "-o", file.string(),
                                       "--dn",        "CN", "Sidorov"};
    if (GetParam().selfSigned) {
        arguments.push_back("--self-signed");
    }
    const CliRun run = runCli(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    // A self-signed certificate is its own issuer, so the same file serves as the trusted
    // authority and as the input. A request has no chain, and only its own signature can be
    // checked.
    const std::string command = GetParam().selfSigned
                                    ? "certtool --verify --load-ca-certificate " + file.string() + " --infile "
                                    : "certtool --crq-info --infile ";
    const KestrixTest::ShellResult checked = KestrixTest::shell(command + file.string() + " 2>&1");
    EXPECT_EQ(checked.status, 0) << checked.output;
    EXPECT_NE(checked.output.find(GetParam().selfSigned ? "Chain verification output: Verified."
                                                        : "Self signature: verified"),
              std::string::npos)
        << checked.output;
    EXPECT_NE(checked.output.find(GetParam().certtoolAlgorithm), std::string::npos) << checked.output;
}

// No name generator is given, so GoogleTest numbers these cases; PrintTo supplies the readable
// text.
INSTANTIATE_TEST_SUITE_P(Algorithms, CreateCertGost,
                         ::testing::Values(GostCase{"gost256", false, "GOSTR341012-256"},
                                           GostCase{"gost256", true, "GOSTR341012-256"},
                                           GostCase{"gost512", false, "GOSTR341012-512"},
                                           GostCase{"gost512", true, "GOSTR341012-512"}));

TEST_F(TokenCommands, ATokenThatAsksForATouchIsAnnouncedBeforeTheSigning)
{
    install(Presets::vondrelQuill3Touch("0000000C"));
    const fs::path file = output_.path() / "request.pem";
    const CliRun run = runCli({"create-cert", "-p", kPin, "-o", file.string(), "--dn", "CN", "Sidorov"});
    ASSERT_EQ(run.status, 0) << run.err;
    // This warning belongs to standard output, unlike the one about the default PIN. The exact
    // text fixes the order, with the announcement ahead of the success line.
    EXPECT_EQ(run.out, "Warning: Touch the token when the LED starts blinking rapidly\n"
                       "The certificate request was successfully created and saved in "
                           + file.string() + "\n");
}

TEST_F(TokenCommands, AFailedWriteLeavesNoNewKeyPair)
{
    install(Presets::vondrelQuill3("0000000B"));
    // A directory with something inside cannot be replaced by the file.
    const fs::path blocked = output_.path() / "blocked";
    Utils::writeFile(blocked / "inside", "x");
    const CliRun run = runCli({"create-cert", "-p", kPin, "-o", blocked.string(), "--dn", "CN", "Sidorov"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("Error: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(blocked.string()), std::string::npos) << run.err;
    // The new file is renamed over the path, which a directory refuses.
    EXPECT_NE(run.err.find("Is a directory"), std::string::npos) << run.err;
    // A successful run leaves 2, so 0 shows that the failed one kept neither half of a pair.
    EXPECT_EQ(keyObjects(), 0u);
#ifndef KESTRIX_SANITIZED
    // OpenSC's own view of the token agrees.
    const KestrixTest::ShellResult listed =
        KestrixTest::run({"pkcs11-tool", "--module", kModule, "--login", "--pin", kPin, "--list-objects"});
    // Checked before the search below, because a listing that failed would not contain the words
    // either.
    EXPECT_EQ(listed.status, 0) << listed.output;
    EXPECT_EQ(listed.output.find("Key Object"), std::string::npos) << listed.output;
#endif
}

TEST_F(TokenCommands, TwoTokensAndNoIdentifierFailBeforeAnyPrompt)
{
    install(Presets::vondrelQuill3("0000000B"));
    TestToken::LibraryConfig library = Presets::belmoLibrary();
    // The second slot has to exist before a token is inserted into it. The module needs no second
    // installation, as it already points to this directory.
    library.slots = {{0, "Reader 0"}, {1, "Reader 1"}};
    directory_->setLibrary(library);
    directory_->addToken("second", Presets::vondrelQuill3("0000000C"));
    directory_->insert(1, "second");
    const CliRun run = runCli({"change-pin"}, kPin + "\n");
    EXPECT_EQ(run.status, 1);
    // On a pipe the prompts go to standard output, so an empty one shows that no PIN was asked
    // for, although the input offers one.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("Error: ", 0), 0u) << run.err;
    // Requires some text between "Error: " and the newline without fixing its wording.
    EXPECT_GT(run.err.size(), std::string("Error: \n").size());
}

} // namespace
} // namespace Kestrix
