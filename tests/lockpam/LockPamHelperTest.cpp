// kestrix-lockpam at its fixed path, run under an unprivileged account's
// own ids against real libpam: pam_unix with the account's password and
// the tests' own module for texts, odd prompts, a forced change and a
// rewritten PAM_USER. What is checked is what the lock screen sees: the
// bytes on the output descriptor, the exit status and standard error.
#include <unistd.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "LockPamSandbox.h"

namespace {

using namespace KestrixTest;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Each test plays the lock screen against a real helper process. It writes the PAM service first,
// starts the helper with the number of its output descriptor, reads one JSON object per line
// (PROMPT, MSG or ERR), and answers prompts with a line on its input. An empty read means the
// output has ended, and the exit status is the verdict: 0 for success, 255 for a refusal, 1 for
// bad arguments or an interrupt. The fixture installs the helper beforehand.
const std::string kUnixStack = "auth required " + systemPamModule("pam_unix.so") + " nodelay\n"
                               "account required " + systemPamModule("pam_permit.so") + "\n";

std::string testModule(const std::string& arguments)
{
    return std::string(KESTRIX_LOCKPAM_TEST_MODULE) + " " + arguments;
}

// pam_permit accepts everyone, so in a stack built with it the outcome hangs on the other modules
// or on the helper's own checks.
std::string permit()
{
    return systemPamModule("pam_permit.so");
}

// The text must already be JSON, with its quotes and escapes: "\"login:\"" gives
// {"PROMPT":"login:"}.
std::string promptLine(const std::string& jsonText)
{
    return "{\"PROMPT\":" + jsonText + "}";
}

// Everything up to and with the next line feed, exactly as written.
std::string rawLine(Utils::Process& helper, std::string& rest)
{
    // One read may bring part of a line or several lines. What follows the first line feed stays
    // in rest for the next call: from "ab\ncd" the caller gets "ab\n" and rest keeps "cd".
    while (rest.find('\n') == std::string::npos) {
        const std::string piece = helper.readOutput();
        if (piece.empty()) {
            // The output has ended. An unfinished line is handed back rather than dropped, so a
            // test that expects nothing more notices stray bytes.
            return std::exchange(rest, {});
        }
        rest += piece;
    }
    const auto end = rest.find('\n') + 1;
    std::string line = rest.substr(0, end);
    rest.erase(0, end);
    return line;
}

class LockPamHelper : public ::testing::Test {
protected:
    // googletest runs this once per suite, so again for each fixture derived from this one. It
    // comes before SetUp's check and therefore has to ask for the sandbox itself; outside it
    // nothing is installed.
    static void SetUpTestSuite()
    {
        if (insideSandbox()) {
            suppressPamLeaksInChildren();
            lockUser();
            installAsLockPam(KESTRIX_LOCKPAM_HELPER);
        }
    }

    void SetUp() override { KESTRIX_REQUIRE_SANDBOX(); }
};

struct PasswordCase {
    std::string name;
    std::string password;
    int status;
    std::string errors;
};

// Gives googletest a readable name for the parameter; without it a failure would print the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& out, const PasswordCase& testCase) { return out << testCase.name; }

class PasswordCheck : public LockPamHelper, public ::testing::WithParamInterface<PasswordCase> {};

// Reads with rawLine so that the closing line feed is compared too. The last read must be empty:
// the verdict travels only in the exit status and on standard error.
TEST_P(PasswordCheck, UserAndPasswordPromptsThenTheVerdict)
{
    writeFlyQdmService(kUnixStack);
    auto helper = startLockPam({"3"}, 3);
    std::string rest;
    EXPECT_EQ(rawLine(helper, rest), "{\"PROMPT\":\"login:\"}\n");
    helper.writeInput(lockUser().name + "\n");
    EXPECT_EQ(rawLine(helper, rest), "{\"PROMPT\":\"Password: \"}\n");
    helper.writeInput(GetParam().password + "\n");
    EXPECT_EQ(rawLine(helper, rest), "");
    EXPECT_EQ(helper.wait(), GetParam().status);
    EXPECT_EQ(helper.readAllErrors(), GetParam().errors);
}

// Both cases see the same two prompts and differ only in the password. The stack's nodelay option
// spares the pause that pam_unix otherwise asks for after a failure.
INSTANTIATE_TEST_SUITE_P(LockPam, PasswordCheck,
                         ::testing::Values(PasswordCase{"RightPassword", "Lock-Pass-42", 0, ""},
                                           PasswordCase{"WrongPassword", "Not-The-Pass", 255,
                                                        "Authentication failure\n"}),
                         [](const auto& testCase) { return testCase.param.name; });

struct ArgumentCase {
    std::string name;
    std::vector<std::string> arguments;
    // Where the output pipe is put in the child; standard output when empty.
    std::optional<int> outputDescriptor;
    // True when the helper must exit with 1 and "Bad args" before any prompt; false when it must
    // get as far as asking for the login.
    bool refused;
};

std::ostream& operator<<(std::ostream& out, const ArgumentCase& testCase) { return out << testCase.name; }

class CommandLine : public LockPamHelper, public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(CommandLine, RefusedWithBadArgsOrPromptsOnTheDescriptor)
{
    writeFlyQdmService(kUnixStack);
    const ArgumentCase& testCase = GetParam();
    auto helper = startLockPam(testCase.arguments, testCase.outputDescriptor);
    if (testCase.refused) {
        EXPECT_EQ(helper.readLine(), "");
        EXPECT_EQ(helper.wait(), 1);
        EXPECT_EQ(helper.readAllErrors(), "Bad args\n");
        return;
    }
    EXPECT_EQ(helper.readLine(), promptLine("\"login:\""));
    // No answer is coming, so the helper is stopped here. That exit status is 1 as well, which is
    // why the prompt above, and not the status, shows that the arguments were accepted.
    helper.interrupt();
    EXPECT_EQ(helper.wait(), 1);
}

// The argument is read as a leading number: "7x" means descriptor 7 and " +5" means 5, while "abc"
// and "0" give no usable one. A second argument is refused even after a good first one, and with
// no argument the prompts go to standard output.
INSTANTIATE_TEST_SUITE_P(
    LockPam, CommandLine,
    ::testing::Values(ArgumentCase{"Zero", {"0"}, 3, true}, ArgumentCase{"NoDigits", {"abc"}, 3, true},
                      ArgumentCase{"TwoArguments", {"3", "4"}, 3, true},
                      ArgumentCase{"DigitsThenLetters", {"7x"}, 7, false},
                      ArgumentCase{"LeadingBlanksAndSign", {" +5"}, 5, false},
                      ArgumentCase{"NoArgument", {}, std::nullopt, false}),
    [](const auto& testCase) { return testCase.param.name; });

TEST_F(LockPamHelper, TextsGoOutWithoutWaitingForAnAnswer)
{
    writeFlyQdmService("auth required " + testModule("messages") + "\nauth required " + permit() +
                       "\naccount required " + permit() + "\n");
    auto helper = startLockPam({"3"}, 3);
    // Nothing has been written to the helper yet: had it read after a
    // text, the prompt would never come.
    EXPECT_EQ(helper.readLine(), "{\"MSG\":\"Checking your account\"}");
    EXPECT_EQ(helper.readLine(), "{\"ERR\":\"Caps Lock is on\"}");
    // The login prompt comes last because the module that only sends texts runs first in the
    // stack.
    EXPECT_EQ(helper.readLine(), promptLine("\"login:\""));
    helper.writeInput(lockUser().name + "\n");
    EXPECT_EQ(helper.readLine(), "");
    EXPECT_EQ(helper.wait(), 0);
}

TEST_F(LockPamHelper, InterruptWhileWaitingEndsAtOnceWithNothingMore)
{
    writeFlyQdmService(kUnixStack);
    auto helper = startLockPam({"3"}, 3);
    ASSERT_EQ(helper.readLine(), promptLine("\"login:\""));
    const auto start = std::chrono::steady_clock::now();
    helper.interrupt();
    // Reads to the end of the output, so this also shows that no further line was begun after the
    // interrupt. The time measured covers the exit too, since wait returns before the clock is
    // read again.
    EXPECT_EQ(helper.readOutput(), "");
    EXPECT_EQ(helper.wait(), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(helper.readAllErrors(), "");
}

// The kind goes into the module's prompt= argument and also becomes the test's name, so it may
// hold only letters, digits and underscores.
struct PromptCase {
    std::string kind;
    std::string line;
};

std::ostream& operator<<(std::ostream& out, const PromptCase& testCase) { return out << testCase.kind; }

class SpecialCharacters : public LockPamHelper, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(SpecialCharacters, StayOneValidLineAndTheAnswerComesBack)
{
    writeFlyQdmService("auth required " + testModule("prompt=" + GetParam().kind) + "\nauth required " + permit() +
                       "\naccount required " + permit() + "\n");
    auto helper = startLockPam({"3"}, 3);
    EXPECT_EQ(helper.readLine(), GetParam().line);
    // The line feed ends the answer and is not part of it. The module sends the answer back as a
    // text, where the quote and the backslash come out escaped and the UTF-8 bytes unchanged.
    helper.writeInput("\xd0\xb4\xd0\xb0 \"\\\n");
    EXPECT_EQ(helper.readLine(), "{\"MSG\":\"answer: \xd0\xb4\xd0\xb0 \\\"\\\\\"}");
    EXPECT_EQ(helper.readLine(), promptLine("\"login:\""));
    helper.writeInput(lockUser().name + "\n");
    EXPECT_EQ(helper.wait(), 0);
}

// In the raw strings \n is a backslash and an n, two characters. A real line feed inside a prompt
// would split the object over two lines and break the one-object-per-line protocol.
INSTANTIATE_TEST_SUITE_P(
    LockPam, SpecialCharacters,
    ::testing::Values(PromptCase{"quote", promptLine(R"("Say \"yes\":")")},
                      PromptCase{"backslash", promptLine(R"("C:\\path:")")},
                      PromptCase{"linefeed", promptLine(R"("First line\nSecond line:")")},
                      PromptCase{"cyrillic", promptLine("\"\xd0\x9f\xd0\xb0\xd1\x80\xd0\xbe\xd0\xbb\xd1\x8c:\"")}),
    [](const auto& testCase) { return testCase.param.kind; });

// A prompt that is not valid UTF-8 is never sent, not even in part: the conversation fails, and
// the required module takes the whole transaction down with it.
TEST_F(LockPamHelper, InvalidUtf8FailsTheTransaction)
{
    writeFlyQdmService("auth required " + testModule("prompt=invalid") + "\naccount required " + permit() + "\n");
    auto helper = startLockPam({"3"}, 3);
    EXPECT_EQ(helper.readLine(), "");
    EXPECT_EQ(helper.wait(), 255);
    EXPECT_EQ(helper.readAllErrors(), "Conversation error\n");
}

// Only the retyped password varies; the other replies are fixed in the test, so it has to equal
// "New-Pass-2" for the change to succeed.
struct ChangeCase {
    std::string name;
    std::string retyped;
    int status;
};

std::ostream& operator<<(std::ostream& out, const ChangeCase& testCase) { return out << testCase.name; }

class ForcedChange : public LockPamHelper, public ::testing::WithParamInterface<ChangeCase> {};

// Authentication passes with pam_permit, then the account step reports an expired password, and
// that brings in the password stack and its three prompts.
TEST_P(ForcedChange, SendsTheChangePromptsAndSucceedsOnlyWhenTheChangeDoes)
{
    writeFlyQdmService("auth required " + permit() + "\naccount required " + testModule("expired") +
                       "\npassword required " + testModule("change") + "\n");
    auto helper = startLockPam({"3"}, 3);
    const std::vector<std::pair<std::string, std::string>> dialogue = {
        {"login:", lockUser().name},
        {"Current password: ", "Old-Pass-1"},
        {"New password: ", "New-Pass-2"},
        {"Retype new password: ", GetParam().retyped}};
    for (const auto& [prompt, reply] : dialogue) {
        EXPECT_EQ(helper.readLine(), promptLine("\"" + prompt + "\""));
        helper.writeInput(reply + "\n");
    }
    EXPECT_EQ(helper.readLine(), "");
    EXPECT_EQ(helper.wait(), GetParam().status);
}

// In the second case "New-Pass-2" is retyped as "Other-Pass-3". Authentication had already passed,
// yet the status is 255: a failed change refuses the whole attempt.
INSTANTIATE_TEST_SUITE_P(LockPam, ForcedChange,
                         ::testing::Values(ChangeCase{"Agreed", "New-Pass-2", 0},
                                           ChangeCase{"Mismatched", "Other-Pass-3", 255}),
                         [](const auto& testCase) { return testCase.param.name; });

// One answer for each prompt the stack will show, in order. With one too few, the test's last read
// would find a prompt where it expects the end of the output.
struct AccountCase {
    std::string name;
    std::string stack;
    std::vector<std::string> answers;
};

std::ostream& operator<<(std::ostream& out, const AccountCase& testCase) { return out << testCase.name; }

class OtherAccount : public LockPamHelper, public ::testing::WithParamInterface<AccountCase> {};

// Exit 0 would unlock the caller's session: it must mean that the caller's
// own account authenticated, whichever account PAM ends up with.
TEST_P(OtherAccount, AuthenticatedAsSomeoneElseIsRefused)
{
    writeFlyQdmService(GetParam().stack);
    auto helper = startLockPam({"3"}, 3);
    for (const auto& reply : GetParam().answers) {
        // The prompts differ between the cases, so only their kind is checked. An assertion stops
        // the test here, before it answers something that is not a prompt.
        ASSERT_THAT(helper.readLine(), HasSubstr("PROMPT"));
        helper.writeInput(reply + "\n");
    }
    EXPECT_EQ(helper.readLine(), "");
    EXPECT_EQ(helper.wait(), 255);
    EXPECT_EQ(helper.readAllErrors(), "The authenticated account is not the caller's\n");
}

// The first two cases give the right password for kxlock, and then the module turns the user into
// root, once during authentication and once during the account check. The second shows that the
// name has to be compared after the account step. In the third no password is asked for at all,
// and only the login answer names root.
INSTANTIATE_TEST_SUITE_P(
    LockPam, OtherAccount,
    ::testing::Values(
        AccountCase{"UserRewrittenByAuthentication",
                    "auth required " + systemPamModule("pam_unix.so") + " nodelay\nauth required " +
                        testModule("user=root") + "\naccount required " + permit() + "\n",
                    {"kxlock", "Lock-Pass-42"}},
        AccountCase{"UserRewrittenByAccountCheck",
                    "auth required " + systemPamModule("pam_unix.so") + " nodelay\naccount required " +
                        testModule("user=root") + "\n",
                    {"kxlock", "Lock-Pass-42"}},
        AccountCase{"LoginAnswerNamesSomeoneElse",
                    "auth required " + permit() + "\naccount required " + permit() + "\n", {"root"}}),
    [](const auto& testCase) { return testCase.param.name; });

// pam_permit lets the made-up name through, so the refusal comes from the helper looking the
// account up. The status is 255 as for another existing account, but the message differs.
TEST_F(LockPamHelper, UnknownAccountIsRefused)
{
    writeFlyQdmService("auth required " + permit() + "\naccount required " + permit() + "\n");
    auto helper = startLockPam({"3"}, 3);
    ASSERT_EQ(helper.readLine(), promptLine("\"login:\""));
    helper.writeInput("kx-no-such-account\n");
    EXPECT_EQ(helper.wait(), 255);
    EXPECT_EQ(helper.readAllErrors(), "The authenticated account is unknown\n");
}

} // namespace
