// The info report of the real kestrix-cli on one host set up in the
// sandbox: its brief, verbose and full forms against expected texts, each
// failure as one error line after which the report goes on, and colours on
// a terminal only.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CliRun.h"
#include "ReportFixture.h"

namespace KestrixTest {
namespace {

using Info = ReportHost;

// Both forms run on the same installed host, so the two expected files describe one state and
// change together with it. The whole text is compared: a changed indent or blank line fails as
// surely as a changed value.
TEST_F(Info, ReportsOfTheWholeHostReadAsExpected)
{
    installWholeHost();
    const CliRun brief = runCliIntoFile({"info"});
    EXPECT_EQ(brief.status, 0);
    EXPECT_EQ(brief.out, Utils::readFile(reportData("info.txt")));
    const CliRun verbose = runCliIntoFile({"info", "--verbose"});
    EXPECT_EQ(verbose.status, 0);
    EXPECT_EQ(verbose.out, Utils::readFile(reportData("info-verbose.txt")));
}

// Each failure gives its one error line where the failing part stands, and
// the report goes on with what follows it; info still succeeds.
TEST_F(Info, EachFailureIsOneErrorLineAndTheReportGoesOn)
{
    // This text is expected twice in one case below, once under the libraries heading and once
    // under the tokens heading, since both sections need a library.
    const std::string noLibrary = "No PKCS libraries found. Connected devices won't be shown.";
    struct Case {
        const char* name;
        // A plain function pointer takes only lambdas that capture nothing, so a case reaches the
        // host through the argument it is handed.
        void (*prepare)(Info& host);
        std::vector<std::string> arguments;
        // Each part must occur somewhere in the output, but the order between parts is not
        // checked. What has to follow an error line therefore stands in the same part as that
        // line.
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"no configuration",
         [](Info& host) {
             // The host is installed whole and then loses one file, so the error can come from
             // that file alone and the sections after it still have records to show.
             host.installWholeHost();
             std::filesystem::remove(Kestrix::kGlobalConfigPath);
         },
         {"info"},
         {"Kestrix configuration:\n"
          "    Couldn't parse the kestrix configuration file: Can't find kestrix configuration file\n"
          "\nLocal users with configured kestrix 2FA:\n    Record #0\n"}},
        {"a domain host without its CA file",
         [](Info& host) {
             host.installWholeHost();
             std::filesystem::remove(Kestrix::kCaCertificatesPath);
         },
         {"info", "--verbose"},
         {"    Domain type: ipa\n    CA certificates chain:\n"
          "    Couldn't read the CA certificates: CA certificates file corrupted. Try run: kestrix-cli reconfigure\n"
          "\nLocal users with configured kestrix 2FA:\n"}},
        {"no accepted library", [](Info&) { writeConfiguration(); },
         {"info"},
         {"PKCS#11 libraries info:\n    Can't complete collection of PKCS#11 library info: " + noLibrary
              + "\nKestrix configuration:\n    Host id: host-1\n",
          "Tokens info:\n    Can't get info from inserted tokens: " + noLibrary + "\n\n"}},
        {"a broken users description",
         [](Info& host) {
             // The text is 11 characters long and lacks its closing brace, so the JSON parser
             // meets the end of input at column 12, as the expected message says. That message
             // holds the library's own wording and changes with it.
             host.installLibraries(reportToken("{\"users\": 1"));
             writeConfiguration();
         },
         {"info"},
         {"    Token #0 (id: 0000000011)\n        Couldn't parse the account records on the token: Couldn't "
          "parse the account records on the token: [json.exception.parse_error.101] parse error at line 1, "
          "column 12: syntax error while parsing object - unexpected end of input; expected '}'\n\n"}},
        {"a token without a users description",
         [](Info& host) {
             // An empty description is not a parse error: the token counts as one without users,
             // unlike the unfinished JSON of the case before.
             host.installLibraries(reportToken(""));
             writeConfiguration();
         },
         {"info"},
         {"    Token #0 (id: 0000000011)\n        Users on token with configured kestrix 2FA are not found\n\n"}},
        {"broken local records",
         [](Info& host) {
             host.installWholeHost();
             // This is well-formed JSON with a number where the login's text belongs. The expected
             // part stops after the prefix, which leaves the reason open, and the second part
             // proves that the tokens section still follows.
             Utils::writeFile(Kestrix::kLocalAuthDescPath, "[{\"login\": 5}]");
         },
         {"info"},
         {"Local users with configured kestrix 2FA:\n    Couldn't parse the local account records on the PC: ",
          "\n\nTokens info:\n    Token #0 (id: 0000000011)\n        Record #0\n"}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The cases share one fixture object and one sandbox, so each starts by clearing what the
        // last one left. The third case, for example, expects no library although the two before
        // it installed the whole host.
        clean();
        testCase.prepare(*this);
        const CliRun run = runCliIntoFile(testCase.arguments);
        EXPECT_EQ(run.status, 0);
        for (const std::string& part : testCase.expected) {
            // The error lines are looked for in the same text as the headings, so this run has to
            // collect both streams in one file, in the order they were written.
            EXPECT_NE(run.out.find(part), std::string::npos) << part << "\n---\n" << run.out;
        }
    }
}

// The same report with its streams apart: error lines alone on the error
// stream; on a terminal headings bold and error lines red, in a file none
// of it.
// A token's certificate and labels are outside text: their control
// characters reach the administrator's terminal as visible escapes only.
TEST_F(Info, TokenTextsCannotDriveTheTerminal)
{
    const TempDir keys;
    // One sequence would clear the screen, the next would set the window title, and the line feed
    // would start a forged line in the report. openssl splits the subject at the slashes, which
    // gives a CN and an O field.
    const std::string subject = "/CN=quill\x1b[2J\x1b]0;owned\x07/O=Line\nBreak";
    const std::string derFile = (keys.path() / "cert.der").string();
    const ShellResult made = run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                                  (keys.path() / "key.pem").string(), "-subj", subject, "-days", "1", "-outform",
                                  "DER", "-out", derFile});
    // Without the certificate file the checks below would have nothing to show, so the test stops
    // here with openssl's own output.
    ASSERT_EQ(made.status, 0) << made.output;
    const std::string der = Utils::readFile(derFile);
    const Kestrix::TokenUserDesc eve{"eve\x1b[8m", Kestrix::HostId{"host-1"}, Kestrix::AuthType::Cert,
                                     Kestrix::DisconnectAction::Lock, {0x0a}};
    TestToken::TokenState token = reportToken(Kestrix::serializeTokenUsers({eve}));
    // The bytes c2 9b are the UTF-8 form of U+009B, a control character that some terminals take
    // like ESC followed by a bracket. Escaping only the bytes below 0x20 would let it through.
    token.addObject(certificateObject("label\x1b[31m\xc2\x9b", {0x0a}, Bytes(der.begin(), der.end())));
    installLibraries(token);
    const CliRun verbose = runCliIntoFile({"info", "--verbose"});
    EXPECT_EQ(verbose.status, 0);
    // The search can cover the whole output because a run into a file carries no colour sequences
    // of its own.
    EXPECT_EQ(verbose.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(verbose.out.find("\xc2\x9b"), std::string::npos);
    EXPECT_NE(verbose.out.find("User: eve\\x1b[8m\n"), std::string::npos) << verbose.out;
    EXPECT_NE(verbose.out.find("Label: label\\x1b[31m\\xc2\\x9b\n"), std::string::npos) << verbose.out;
    EXPECT_NE(verbose.out.find("Subject: CN=quill\\x1b[2J\\x1b]0;owned\\x07 O=Line\\x0aBreak \n"),
              std::string::npos)
        << verbose.out;
}

TEST_F(Info, ColoursReachOnlyATerminal)
{
    writeConfiguration();
    std::filesystem::remove(Kestrix::kGlobalConfigPath);
    const CliRun apart = runCli({"info"});
    EXPECT_EQ(apart.status, 0);
    // With neither a library nor a configuration file three sections fail, and the error stream
    // holds exactly their three lines. Comparing it whole shows that no heading strays into it.
    EXPECT_EQ(apart.err,
              "    Can't complete collection of PKCS#11 library info: No PKCS libraries found. Connected devices "
              "won't be shown.\n"
              "    Couldn't parse the kestrix configuration file: Can't find kestrix configuration file\n"
              "    Can't get info from inserted tokens: No PKCS libraries found. Connected devices won't be "
              "shown.\n");
    EXPECT_EQ(apart.out.find('\x1b'), std::string::npos);

    const TerminalRun shown = runCliOnTerminal({"info"});
    EXPECT_EQ(shown.status, 0);
    EXPECT_NE(shown.shown.find("\x1b[0m\x1b[1mLocal users with configured kestrix 2FA:\x1b[0m\x1b[0m\n"),
              std::string::npos)
        << shown.shown;
    // The line feed lies inside the red part, and the resets come only after it.
    EXPECT_NE(shown.shown.find("\x1b[0m\x1b[0;31m    Couldn't parse the kestrix configuration file: Can't find "
                               "kestrix configuration file\n\x1b[0m\x1b[0m"),
              std::string::npos)
        << shown.shown;
}

} // namespace
} // namespace KestrixTest
