// Terminal prompts of the command-line tool and the PAM console handlers:
// what is read, what stays in the input for the next reader, that no copy
// of a secret stays in stdio's buffer, and the terminal's echo, off while a
// secret is typed and on again afterwards, also on errors. Answers come
// from a pipe, or are typed at a pseudo-terminal.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <iostream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "PipedStdin.h"
#include "Terminal.h"
#include "core/ConsoleHandlers.h"
#include "utils/ConsolePrompt.h"

namespace {

using KestrixTest::PipedStdin;

// Standard output on a string for the test's life.
class ConsolePrompt : public ::testing::Test {
protected:
    void SetUp() override { savedOut_ = std::cout.rdbuf(output_.rdbuf()); }
    void TearDown() override { std::cout.rdbuf(savedOut_); }

    std::ostringstream output_;

private:
    std::streambuf* savedOut_ = nullptr;
};

TEST_F(ConsolePrompt, AskWordReadsOneWordAndLeavesTheRestOfTheInput)
{
    const PipedStdin input("  alice bob\nnext line\n");
    EXPECT_EQ(Utils::askWord("User"), "alice");
    EXPECT_EQ(Utils::askWord("Next"), "bob");
    EXPECT_EQ(output_.str(), "User: Next: ");
    // The line feed that ended "bob" was taken, and nothing after it.
    EXPECT_EQ(PipedStdin::rest(), "next line\n");
    EXPECT_EQ(Utils::askWord("Again"), "");
}

TEST_F(ConsolePrompt, AskLineReadsTheWholeLineWithItsBlanks)
{
    const PipedStdin input("  Ivan Petrov \nnext line\nlast");
    EXPECT_EQ(Utils::askLine("Name"), "  Ivan Petrov ");
    EXPECT_EQ(Utils::askLine("Next"), "next line");
    EXPECT_EQ(Utils::askLine("Last"), "last");
    EXPECT_EQ(Utils::askLine("After the end"), "");
    EXPECT_EQ(output_.str(), "Name: Next: Last: After the end: ");
}

TEST_F(ConsolePrompt, AskPasswordReadsOneWordAndLeavesTheRest)
{
    const PipedStdin input("first second\nnext line\n");
    EXPECT_EQ(Utils::askPassword("Password"), "first");
    EXPECT_EQ(output_.str(), "Password: \n");
    EXPECT_EQ(PipedStdin::rest(), "second\nnext line\n");
}

TEST_F(ConsolePrompt, AskNewPasswordGivesTheAnswerWhenBothAgree)
{
    const PipedStdin input("Secret-1\nSecret-1\n");
    const auto password = Utils::askNewPassword("alice");
    ASSERT_TRUE(password.has_value());
    EXPECT_EQ(*password, "Secret-1");
    EXPECT_EQ(output_.str(), "Enter new password for user alice: \nConfirm new password: \n");
}

TEST_F(ConsolePrompt, AskNewPasswordGivesNothingWhenTheAnswersDiffer)
{
    const PipedStdin input("Secret-1 Secret-2\n");
    EXPECT_FALSE(Utils::askNewPassword("alice").has_value());
}

TEST_F(ConsolePrompt, ConsoleHandlersReadOneWordPerPrompt)
{
    const PipedStdin input("alice first second\n");
    EXPECT_EQ(Pam::kConsoleHandlers.onPromptEchoOn("login:"), "alice");
    EXPECT_EQ(Pam::kConsoleHandlers.onPromptEchoOff("Password: "), "first");
    EXPECT_EQ(PipedStdin::rest(), "second\n");
    EXPECT_EQ(output_.str(), "login:Password: \n");
}

TEST_F(ConsolePrompt, ConsoleMessagesGoToOutputAndErrorStreams)
{
    std::ostringstream errors;
    std::streambuf* savedErrors = std::cerr.rdbuf(errors.rdbuf());
    Pam::kConsoleHandlers.onTextInfo("information");
    Pam::kConsoleHandlers.onErrorMessage("problem");
    std::cerr.rdbuf(savedErrors);
    EXPECT_EQ(output_.str(), "information\n");
    EXPECT_EQ(errors.str(), "problem\n");
}

// The secret prompts, each under the prompt text it writes.
struct SecretPromptCase {
    const char* name;
    std::function<Utils::SecureString()> ask;
    std::string shownPrompt;
};

const SecretPromptCase kSecretPrompts[] = {
    {"AskPassword", [] { return Utils::askPassword("Password"); }, "Password: "},
    {"ConsoleHandler", [] { return Pam::kConsoleHandlers.onPromptEchoOff("PIN: "); }, "PIN: "},
};

void PrintTo(const SecretPromptCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

std::string secretPromptName(const ::testing::TestParamInfo<SecretPromptCase>& info)
{
    return info.param.name;
}

class SecretPrompt : public ConsolePrompt, public ::testing::WithParamInterface<SecretPromptCase> {};
// Standard streams on a terminal of a child process.
class SecretPromptOnTerminal : public ::testing::TestWithParam<SecretPromptCase> {};

TEST_P(SecretPrompt, KeepsNoCopyInStdioAndTheNextLineForTheNextReader)
{
    const PipedStdin input("Buffered-Secret-7\nnext line\n");
    EXPECT_EQ(GetParam().ask(), "Buffered-Secret-7");
    EXPECT_EQ(KestrixTest::stdinBufferBytes().find("Buffered-Secret-7"), std::string::npos);
    // A reader through std::cin after the prompt gets the next line whole.
    std::string line;
    ASSERT_TRUE(std::getline(std::cin, line));
    EXPECT_EQ(line, "next line");
}

TEST_P(SecretPrompt, TakesASecretWithoutLineFeedAtTheEndOfInput)
{
    const PipedStdin input("Tail-Secret");
    EXPECT_EQ(GetParam().ask(), "Tail-Secret");
    EXPECT_EQ(GetParam().ask(), "");
    EXPECT_EQ(output_.str(), GetParam().shownPrompt + "\n" + GetParam().shownPrompt + "\n");
}

// Typed at a terminal: the prompt shows, the keys do not, the answer is read
// whole, stdio holds no copy, and the echo is on again afterwards.
TEST_P(SecretPromptOnTerminal, ReadsTypedKeysWithoutEchoAndSwitchesItOnAgain)
{
    const auto ask = GetParam().ask;
    const KestrixTest::TerminalRun run = KestrixTest::runOnTerminal(
        [&ask] {
            const Utils::SecureString secret = ask();
            termios settings{};
            const bool echo = ::tcgetattr(STDIN_FILENO, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
            const bool buffered = KestrixTest::stdinBufferBytes().find("Typed-Secret") != std::string::npos;
            std::cout << "[read " << secret << (echo ? ", echo on" : ", echo off")
                      << (buffered ? ", in stdio's buffer" : "") << "]" << std::endl;
            return 0;
        },
        {{GetParam().shownPrompt, "Typed-Secret\n"}});
    EXPECT_EQ(run.shown, GetParam().shownPrompt + "\n[read Typed-Secret, echo on]\n");
    EXPECT_TRUE(run.echoAtEnd);
}

// A read that fails (a standard input left non-blocking, nothing typed yet)
// is an error, not an empty answer, and leaves the echo on.
TEST_P(SecretPromptOnTerminal, FailsOnAReadErrorWithTheEchoOnAgain)
{
    const auto ask = GetParam().ask;
    const KestrixTest::TerminalRun run = KestrixTest::runOnTerminal(
        [&ask] {
            ::fcntl(STDIN_FILENO, F_SETFL, ::fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
            try {
                const Utils::SecureString secret = ask();
                std::cout << "[read '" << secret << "']" << std::endl;
            } catch (const std::system_error& error) {
                std::cout << "[" << error.what() << "]" << std::endl;
            }
            ::fcntl(STDIN_FILENO, F_SETFL, ::fcntl(STDIN_FILENO, F_GETFL) & ~O_NONBLOCK);
            return 0;
        },
        {});
    EXPECT_EQ(run.shown,
              GetParam().shownPrompt + "[Can't read the standard input: Resource temporarily unavailable]\n");
    EXPECT_TRUE(run.echoAtEnd);
}

INSTANTIATE_TEST_SUITE_P(Prompts, SecretPrompt, ::testing::ValuesIn(kSecretPrompts), secretPromptName);
INSTANTIATE_TEST_SUITE_P(Prompts, SecretPromptOnTerminal, ::testing::ValuesIn(kSecretPrompts), secretPromptName);

} // namespace
