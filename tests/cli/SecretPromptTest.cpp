// The tool's line prompts for PINs and passwords, and the plain line prompt
// that shares their input: answers piped in line by line, each prompt taking
// its own line and nothing after it; no copy of a secret in stdio's buffer;
// typed at a pseudo-terminal, a secret with blanks read whole without echo.
#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "PipedStdin.h"
#include "SecretPrompt.h"
#include "Terminal.h"
#include "utils/ConsolePrompt.h"

namespace Kestrix {
namespace {

using KestrixTest::PipedStdin;

class SecretLinePrompt : public ::testing::Test {
protected:
    void SetUp() override { savedOut_ = std::cout.rdbuf(output_.rdbuf()); }
    void TearDown() override { std::cout.rdbuf(savedOut_); }

    std::ostringstream output_;

private:
    std::streambuf* savedOut_ = nullptr;
};

TEST_F(SecretLinePrompt, TwoSecretsOnTwoLinesAreBothReadAndTheNextLineStays)
{
    const PipedStdin input("first secret\nsecond secret\nnext line\n");
    EXPECT_EQ(readSecretLine("New: "), "first secret");
    EXPECT_EQ(readSecretLine("Again: "), "second secret");
    EXPECT_EQ(output_.str(), "New: \nAgain: \n");
    EXPECT_EQ(PipedStdin::rest(), "next line\n");
}

TEST_F(SecretLinePrompt, ASecretWithoutLineFeedIsReadAtTheEndOfInput)
{
    const PipedStdin input("last secret");
    EXPECT_EQ(readSecretLine("PIN: "), "last secret");
    EXPECT_EQ(readSecretLine("PIN: "), "");
}

// The administrator's login, then the password, then a further question:
// one input, read in turn.
TEST_F(SecretLinePrompt, PlainAndSecretPromptsTakeTheirLinesInTurn)
{
    const PipedStdin input("admin\nAdmin Password\nanswer\nnext line\n");
    EXPECT_EQ(Utils::askLine("Domain administrator username"), "admin");
    EXPECT_EQ(readSecretLine("Domain administrator password: "), "Admin Password");
    EXPECT_EQ(Utils::askLine("Question"), "answer");
    EXPECT_EQ(PipedStdin::rest(), "next line\n");
}

TEST_F(SecretLinePrompt, NoCopyStaysInStdioAndALaterStreamReadGetsTheNextLine)
{
    const PipedStdin input("Buffered Secret 9\nnext line\n");
    EXPECT_EQ(readSecretLine("PIN: "), "Buffered Secret 9");
    EXPECT_EQ(KestrixTest::stdinBufferBytes().find("Buffered Secret 9"), std::string::npos);
    std::string line;
    ASSERT_TRUE(std::getline(std::cin, line));
    EXPECT_EQ(line, "next line");
}

TEST(SecretLinePromptOnTerminal, ATypedSecretWithBlanksIsReadWholeWithoutEchoAndLeavesNoCopy)
{
    const KestrixTest::TerminalRun run = KestrixTest::runOnTerminal(
        [] {
            const Utils::SecureString secret = readSecretLine("PIN: ");
            termios settings{};
            const bool echo = ::tcgetattr(STDIN_FILENO, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
            const bool buffered = KestrixTest::stdinBufferBytes().find("typed pin") != std::string::npos;
            std::cout << "[read " << secret << (echo ? ", echo on" : ", echo off")
                      << (buffered ? ", in stdio's buffer" : "") << "]" << std::endl;
            return 0;
        },
        {{"PIN: ", "typed pin 1234\n"}});
    EXPECT_EQ(run.shown, "PIN: \n[read typed pin 1234, echo on]\n");
    EXPECT_TRUE(run.echoAtEnd);
}

} // namespace
} // namespace Kestrix
