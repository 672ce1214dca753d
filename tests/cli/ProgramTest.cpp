// The real kestrix-cli without a token: its failure table, usage and help
// as golden texts on pipes, colours on a terminal only and per stream, and
// the refusals of create-cert's options. In the sandbox, where no vendor
// library is installed, so a command that gets past its options fails at
// the token, after its validation.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CliRun.h"
#include "Shell.h"

namespace {

using KestrixTest::cliPath;
using KestrixTest::CliRun;
using KestrixTest::runCli;
using KestrixTest::withoutColours;

// Compared byte for byte, so the blanks after "--version" and "[ --help ]" belong to the text. The
// path comes from cliPath(), as the tool prints the path it was started with.
std::string usage()
{
    return "Usage:\n"
           "    " + cliPath() + " <command> [options]\n\n"
           "Supported commands:\n"
           "    configure\n"
           "        Setting up a system to work with tokens using two-factor authentication\n"
           "    reconfigure\n"
           "        Edit the system's two-factor authentication settings\n"
           "    unconfigure\n"
           "        Return the system to original state. Disable two-factor authentication\n"
           "    setup-auth\n"
           "        Setting up two-factor authentication for users\n"
           "    create-cert\n"
           "        Create a self-signed certificate or certificate signing request\n"
           "    unsetup-auth\n"
           "        Disable two-factor authentication for users\n"
           "    change-pin\n"
           "        Changing the PIN-code on the token\n"
           "    collect-log\n"
           "        Collecting system logs and configuration files\n"
           "    info\n"
           "        Show application configuration and account records on the PC and tokens\n\n"
           "General options:\n"
           "    --version \n"
           "        Show current version string of kestrix\n"
           "    -h [ --help ] \n"
           "        Show help message. Use '<command> -h' to show help message for specific command.\n";
}

// Expected for -h behind the command and for --help in front of it, so both orders must give the
// same text.
std::string changePinHelp()
{
    return "Description:\n"
           "    Changing the PIN-code on the token\n\n"
           "General options:\n"
           "    -t [ --token-id ] <token-id>\n"
           "        ID of token. Can be omitted if only one connected\n\n"
           "Example of usage:\n"
           "    " + cliPath() + " change-pin # in case if only one token inserted\n"
           "    " + cliPath() + " change-pin --token-id <Token ID>\n";
}

// Any command other than "info" gets the text of collect-log; a further command needs a branch of
// its own.
std::string reportHelps(const std::string& command)
{
    if (command == "info") {
        return "Description:\n"
               "    Show application configuration and account records on the PC and tokens\n\n"
               "General options:\n"
               "    -v [ --verbose ] \n"
               "        Show some extra info (e.g. host id, certificate body)\n\n"
               "Example of usage:\n"
               "    " + cliPath() + " info \n"
               "    " + cliPath() + " info --verbose\n";
    }
    return "Description:\n"
           "    Collecting system logs and configuration files\n\n"
           "General options:\n"
           "    -o [ --output ] <archive.tar.xz>\n"
           "        Path to archive where output will be saved. Supported archive extensions: .tar.xz, .tar.gz, "
           ".tar.bz2, .zip.\n\n"
           "Example of usage:\n"
           "    " + cliPath() + " collect-log -o log.tar.xz\n";
}

// Defaults in the parameter texts, three groups, descriptions of several
// lines.
std::string setupAuthHelp()
{
    // Defaults stand in the parameter text, as in "(=lock)" and "(=-1)". The backtick in "don`t"
    // is part of the compared output too.
    return "Description:\n"
           "    Setting up two-factor authentication for users\n\n"
           "General options:\n"
           "    --disconnect-policy <disconnect-policy> (=lock)\n"
           "        Action on token disconnect during an active session\n"
           "        disconnect-policy=lock|none.\n"
           "        lock - lock session if token is disconnected\n"
           "        none - don`t lock session\n"
           "    -l [ --login ] <login>\n"
           "        Login of the user to configure 2FA for\n"
           "    -p [ --pin ] <PIN-code>\n"
           "        Token PIN-code\n"
           "    -c [ --cert ] <cert_path>\n"
           "        Path to the certificate that will be used to configure 2FA\n"
           "    --passwd \n"
           "        Setup auth via strong password\n"
           "    -t [ --token-id ] <token-id>\n"
           "        ID of token. Can be omitted if only one connected\n\n"
           "Local-specific options:\n"
           "    -e [ --expire-days ] <expire-days> (=-1)\n"
           "        Number of days before strong password is expired\n"
           "    --login-policy <login-policy>\n"
           "        Setting up a login policy for a user\n"
           "        login-policy=certonly|certandpass\n"
           "        certonly - just certificate (for cert auth only)\n"
           "        certandpass - certificate and strong password\n\n"
           "Domain-specific options:\n"
           "    -d [ --domain ] <domain>\n"
           "        Name of the domain that the user belongs to\n"
           "    --domain-admin <domain-admin>\n"
           "        Username of domain administrator\n\n"
           "Example of usage:\n"
           "    " + cliPath() + " setup-auth --login user1 --domain domain1 -c cert.pem\n"
           "    " + cliPath() + " setup-auth --login user2 --passwd --disconnect-policy none --domain-admin admin\n";
}

// Goes to standard output, while the error it follows goes to standard error. That is why the
// table holds the two apart.
std::string hint(const std::string& command)
{
    return "Use '" + cliPath() + " " + command + " --help' to see available options\n";
}

// The failure of a command whose options were accepted: with no vendor library installed, the
// search for a token is the next thing to go wrong.
const std::string kNoLibraries = "Error: No PKCS libraries found. Connected devices won't be shown.\n";

// One row of the failure table: what is typed, the exit status and the exact text on either
// stream. The same rows serve the run on pipes and the run on a terminal.
struct FrameCase {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    std::string out;
    std::string err;
};

// GoogleTest finds this by the type of its argument, so it must stay in the namespace of
// FrameCase. Without it a failure would show the bytes of the struct instead of the row's name.
void PrintTo(const FrameCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

std::vector<FrameCase> frameCases()
{
    // Help or version alone succeeds, but --version beside anything else is answered with the
    // usage and status 1. Faults in the option names or a missing value end in an empty line on
    // standard error and a hint on standard output; a value that does not convert gives one error
    // line and no hint. HelpSkipsValidation leaves its output empty here, because the pipe test
    // looks at the start of that text instead.
    return {
        {"NoArguments", {}, 1, usage(), ""},
        {"HelpAlone", {"--help"}, 0, usage(), ""},
        {"VersionAlone", {"--version"}, 0, "1.0.5\n", ""},
        {"VersionWithHelp", {"--version", "-h"}, 1, usage(), ""},
        {"VersionWithCommand", {"--version", "change-pin"}, 1, usage(), ""},
        {"CommandInOtherCase", {"Change-Pin"}, 1, usage(), "Unsupported \"Change-Pin\" command\n\n"},
        {"HelpAfterCommand", {"change-pin", "-h"}, 0, changePinHelp(), ""},
        {"HelpBeforeCommand", {"--help", "change-pin"}, 0, changePinHelp(), ""},
        {"InfoHelp", {"info", "-h"}, 0, reportHelps("info"), ""},
        {"CollectLogHelp", {"collect-log", "--help"}, 0, reportHelps("collect-log"), ""},
        {"SetupAuthHelp", {"setup-auth", "-h"}, 0, setupAuthHelp(), ""},
        // create-cert refuses to run without --output; help comes first.
        {"HelpSkipsValidation", {"create-cert", "--help"}, 0, "", ""},
        {"StrayWordAndUnknownOption", {"change-pin", "stray", "--bogus"}, 1, hint("change-pin"),
         "Error: Unknown option(s) stray, --bogus\n\n"},
        {"UnknownOptionBeforeCommand", {"--local", "change-pin"}, 1, hint("change-pin"),
         "Error: Unknown option(s) --local\n\n"},
        {"MissingValue", {"create-cert", "--output"}, 1, hint("create-cert"),
         "Error: The required argument for option --output is missing\n\n"},
        {"ValueThatDoesNotConvert", {"create-cert", "-o", "c.pem", "--days", "many"}, 1, "",
         "Error: the argument ('many') for option '--days' is invalid\n"},
        {"CommandFailure", {"change-pin"}, 1, "", kNoLibraries},
    };
}

class ProgramFrame : public ::testing::TestWithParam<FrameCase> {
protected:
    void SetUp() override { KESTRIX_REQUIRE_SANDBOX(); }
};

TEST_P(ProgramFrame, OnPipesWritesTheGoldenTextsWithoutEscapes)
{
    const CliRun run = runCli(GetParam().arguments);
    EXPECT_EQ(run.status, GetParam().status);
    // The name is a plain character pointer. Turned into a string, it is compared by its text and
    // not by its address.
    if (std::string(GetParam().name) != "HelpSkipsValidation") {
        EXPECT_EQ(run.out, GetParam().out);
    } else {
        // A search backwards from position 0 can match at the very start or not at all, so 0 means
        // that the text begins this way.
        EXPECT_EQ(run.out.rfind("Description:\n    Create a self-signed", 0), 0u) << run.out;
    }
    EXPECT_EQ(run.err, GetParam().err);
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
}

TEST_P(ProgramFrame, OnATerminalColoursTheSameTexts)
{
    const KestrixTest::TerminalRun run = KestrixTest::runCliOnTerminal(GetParam().arguments);
    EXPECT_EQ(run.status, GetParam().status);
    // The piped run supplies the expected text, so the help of create-cert, which has no golden
    // text in the table, is compared in full here as well.
    const CliRun piped = runCli(GetParam().arguments);
    // Errors come before the usage or hint that follows them.
    EXPECT_EQ(withoutColours(run.shown), piped.err + piped.out);
    // Both sides are truth values: escapes must be present exactly when the row is not the bare
    // version. For example, CommandFailure has an empty output, which differs from "1.0.5\n", so
    // its error must be coloured.
    EXPECT_EQ(run.shown.find('\x1b') != std::string::npos, GetParam().out != "1.0.5\n") << run.shown;
}

// The names become part of the test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(FailureTable, ProgramFrame, ::testing::ValuesIn(frameCases()),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ProgramColours, OnlyTheTerminalStreamGetsThem)
{
    KESTRIX_REQUIRE_SANDBOX();
    // Standard output on the terminal, standard error into a file.
    const KestrixTest::TempDir directory;
    const std::string errors = (directory.path() / "errors").string();
    // With sh -c, the first word after the script is $0 and the next is $1: here the tool and the
    // error file. The quotes keep paths with blanks whole, and exec puts the tool in the shell's
    // place, so the status is the tool's own.
    const KestrixTest::TerminalRun run = KestrixTest::runProgramOnTerminal(
        {"sh", "-c", "exec \"$0\" Change-Pin 2>\"$1\"", cliPath(), errors}, {});
    EXPECT_EQ(run.status, 1);
    // An exact comparison, so a single escape in the file would fail it, even though standard
    // output is a terminal in the same run.
    EXPECT_EQ(Utils::readFile(errors), "Unsupported \"Change-Pin\" command\n\n");
    EXPECT_NE(run.shown.find("\x1b[0m\x1b[1mUsage:\x1b[0m\x1b[0m\n"), std::string::npos) << run.shown;

    // Here both streams end up in one file, so the comparison also fixes their order: the error
    // first, then the usage.
    const CliRun intoFile = KestrixTest::runCliIntoFile({"Change-Pin"});
    EXPECT_EQ(intoFile.status, 1);
    EXPECT_EQ(intoFile.out, "Unsupported \"Change-Pin\" command\n\n" + usage());
}

TEST(ProgramColours, ErrorsOnATerminalColourOnlyTheirPrefix)
{
    KESTRIX_REQUIRE_SANDBOX();
    const KestrixTest::TerminalRun run = KestrixTest::runCliOnTerminal({"change-pin", "--bogus"});
    // A test of the beginning alone, as the hint follows. The resets stand between "Error: " and
    // the message, so red ends with the prefix.
    EXPECT_EQ(run.shown.rfind("\x1b[0m\x1b[0;31mError: \x1b[0m\x1b[0mUnknown option(s) --bogus\n\n", 0), 0u)
        << run.shown;
}

// A failing command leaves standard output as it was: no success text, no
// line feed.
// Boost's own error text fills its placeholders until none is left, so a
// value holding one kept the tool busy for good; under a time limit here.
TEST(ProgramOutput, AValueHoldingAPlaceholderIsQuotedAsItIs)
{
    KESTRIX_REQUIRE_SANDBOX();
    // The value comes in different shapes: joined to a short option, as a word of its own, and
    // behind an equals sign. "--d" is the beginning of both --days and --dn, so it is refused as
    // ambiguous and the whole word is quoted. The last row has no placeholder and shows the plain
    // form of that message.
    const struct {
        std::vector<std::string> arguments;
        std::string error;
    } cases[] = {
        {{"setup-auth", "-e%value%"}, "Error: the argument ('%value%') for option '--expire-days' is invalid\n"},
        {{"create-cert", "--days", "%value%"}, "Error: the argument ('%value%') for option '--days' is invalid\n"},
        {{"create-cert", "--days=1%canonical_option%%prefix%"},
         "Error: the argument ('1%canonical_option%%prefix%') for option '--days' is invalid\n"},
        {{"create-cert", "--days", "%original_token%"},
         "Error: the argument ('%original_token%') for option '--days' is invalid\n"},
        {{"create-cert", "--d=y%original_token%"},
         "Error: option '--d=y%original_token%' is ambiguous and matches '--days', and '--dn'\n"},
        {{"create-cert", "--d=y"}, "Error: option '--d=y' is ambiguous and matches '--days', and '--dn'\n"},
    };
    for (const auto& testCase : cases) {
        // Names the failing row by its last argument, which is the one with the value.
        SCOPED_TRACE(testCase.arguments.back());
        // The first word is the limit in seconds, so the command run is "timeout 10 <tool>
        // <arguments>". timeout passes on the tool's exit status, or gives 124 when the time is
        // up.
        std::vector<std::string> arguments{"10", cliPath()};
        arguments.insert(arguments.end(), testCase.arguments.begin(), testCase.arguments.end());
        Utils::CommandOptions options;
        // Standard error is captured, so that the message can be compared apart from the output.
        options.errors = Utils::CommandErrors::Capture;
        const Utils::CommandResult run = Utils::runCommand("timeout", arguments, options);
        // The status is in the form that wait gives. WEXITSTATUS means something only for a
        // process that exited by itself, so this is asserted before the next line.
        ASSERT_TRUE(WIFEXITED(run.exitStatus));
        EXPECT_EQ(WEXITSTATUS(run.exitStatus), 1) << "124: it ran into the time limit";
        EXPECT_EQ(run.errors, testCase.error);
        EXPECT_EQ(run.output, "");
    }
}

TEST(ProgramOutput, AFailingCommandPrintsNothingOnStandardOutput)
{
    KESTRIX_REQUIRE_SANDBOX();
    // The options are complete and valid, so the command gets past its validation and fails at the
    // token.
    const CliRun run = runCli({"create-cert", "-o", "cert.pem", "--dn", "CN", "Sidorov"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, kNoLibraries);
}

// One set of options and the error it must give. The arguments leave out the command itself, which
// the test puts in front.
struct ValidationCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* error; // kNoLibraries: accepted, the token is the next step
};

void PrintTo(const ValidationCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class CreateCertValidation : public ::testing::TestWithParam<ValidationCase> {
protected:
    void SetUp() override { KESTRIX_REQUIRE_SANDBOX(); }
};

TEST_P(CreateCertValidation, RefusesBeforeTheTokenOrPassesToIt)
{
    std::vector<std::string> arguments{"create-cert"};
    arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    const CliRun run = runCli(arguments);
    // Refused and accepted options both end with status 1 and no output, so the error text is what
    // tells them apart.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, GetParam().error);
}

// The same text as kNoLibraries, as a plain pointer to fit the field of ValidationCase. The two
// must be changed together.
const char* const kAccepted = "Error: No PKCS libraries found. Connected devices won't be shown.\n";

// Most rows have a single fault, so that the message can be traced to it. NoOutput also has an
// algorithm in capitals and no subject, yet the missing output is what gets reported. The limits
// of --days are tried on both sides: 0 and 5501 are refused, 1 and 5500 reach the token.
// Identifiers and values of --dn go in pairs, so a last "ST" without a value is refused, while a
// CN given twice is accepted.
INSTANTIATE_TEST_SUITE_P(
    Options, CreateCertValidation,
    ::testing::Values(
        // The output is checked first, before the other faults here.
        ValidationCase{"NoOutput", {"--alg", "RSA"}, "Error: Option --output should be specified\n"},
        ValidationCase{"EmptyOutput", {"-o", "", "--dn", "CN", "A"},
                       "Error: No filename was provided for option --output\n"},
        ValidationCase{"AlgorithmInCapitals", {"-o", "c.pem", "--alg", "RSA", "--dn", "CN", "A"},
                       "Error: Invalid --alg argument: RSA\n"},
        ValidationCase{"NoSubject", {"-o", "c.pem"}, "Error: The required argument CN for option --dn is missing\n"},
        ValidationCase{"NoCommonName", {"-o", "c.pem", "--dn", "C", "RU", "O", "Org"},
                       "Error: The required argument CN for option --dn is missing\n"},
        ValidationCase{"UnknownIdentifier", {"-o", "c.pem", "--dn", "CN", "A", "OU", "Unit"},
                       "Error: Invalid --dn argument: OU\n"},
        ValidationCase{"TrailingIdentifier", {"-o", "c.pem", "--dn", "CN", "A", "ST"},
                       "Error: Option --dn ST should be specified\n"},
        ValidationCase{"DaysWithoutSelfSigned", {"-o", "c.pem", "--dn", "CN", "A", "--days", "10"},
                       "Error: The --days option can only be set with the --self-signed option\n"},
        ValidationCase{"ZeroDays", {"-o", "c.pem", "-s", "--dn", "CN", "A", "--days", "0"},
                       "Error: Value for argument --days must be between 1 and 5500, inclusive\n"},
        ValidationCase{"TooManyDays", {"-o", "c.pem", "-s", "--dn", "CN", "A", "--days", "5501"},
                       "Error: Value for argument --days must be between 1 and 5500, inclusive\n"},
        ValidationCase{"OneDay", {"-o", "c.pem", "-s", "--dn", "CN", "A", "--days", "1"}, kAccepted},
        ValidationCase{"MostDays", {"-o", "c.pem", "-s", "--dn", "CN", "A", "--days", "5500"}, kAccepted},
        ValidationCase{"CommonNameTwiceInTwoOptions", {"-o", "c.pem", "--dn", "CN", "First", "--dn", "CN", "Second"},
                       kAccepted}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
