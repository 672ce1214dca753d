// Terminal prompts of the command-line tool and the PAM console handlers:
// what is read, what stays in the input, and the terminal's echo, which is
// off while a secret is read and on again afterwards, also on errors. A
// pseudo-terminal stands in for the user's terminal.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <streambuf>

#include <gtest/gtest.h>

#include "core/ConsoleHandlers.h"
#include "utils/ConsolePrompt.h"

namespace {

bool stdinEchoes()
{
    termios settings{};
    EXPECT_EQ(::tcgetattr(STDIN_FILENO, &settings), 0);
    return (settings.c_lflag & ECHO) != 0;
}

// Input that notes whether the terminal echoed while it was being read.
class WatchedInput : public std::streambuf {
public:
    explicit WatchedInput(std::string text) : text_(std::move(text))
    {
        setg(text_.data(), text_.data(), text_.data());
    }

    bool echoedWhileRead() const { return echoedWhileRead_; }
    std::string rest() const { return std::string(gptr(), egptr()); }

protected:
    int_type underflow() override
    {
        if (gptr() < egptr()) {
            return traits_type::to_int_type(*gptr());
        }
        if (served_) {
            return traits_type::eof();
        }
        served_ = true;
        echoedWhileRead_ = echoedWhileRead_ || stdinEchoes();
        setg(text_.data(), text_.data(), text_.data() + text_.size());
        return traits_type::to_int_type(*gptr());
    }

private:
    std::string text_;
    bool served_ = false;
    bool echoedWhileRead_ = false;
};

// Standard input on a pseudo-terminal with echo on, std::cin and std::cout
// on strings.
class ConsolePrompt : public ::testing::Test {
protected:
    void SetUp() override
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(::grantpt(master_), 0);
        ASSERT_EQ(::unlockpt(master_), 0);
        const int terminal = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
        ASSERT_GE(terminal, 0);
        savedStdin_ = ::dup(STDIN_FILENO);
        ::dup2(terminal, STDIN_FILENO);
        ::close(terminal);
        ASSERT_TRUE(stdinEchoes());
        savedOut_ = std::cout.rdbuf(output_.rdbuf());
        savedIn_ = std::cin.rdbuf();
    }

    void TearDown() override
    {
        std::cin.rdbuf(savedIn_);
        std::cin.exceptions(std::ios::goodbit);
        std::cin.clear();
        std::cout.rdbuf(savedOut_);
        ::dup2(savedStdin_, STDIN_FILENO);
        ::close(savedStdin_);
        ::close(master_);
    }

    void answer(const std::string& text)
    {
        input_ = std::make_unique<WatchedInput>(text);
        std::cin.rdbuf(input_.get());
        std::cin.clear();
    }

    std::ostringstream output_;
    std::unique_ptr<WatchedInput> input_;

private:
    int master_ = -1;
    int savedStdin_ = -1;
    std::streambuf* savedOut_ = nullptr;
    std::streambuf* savedIn_ = nullptr;
};

TEST_F(ConsolePrompt, AskWordReadsOneWordAndLeavesTheRest)
{
    answer("  alice bob\n");
    EXPECT_EQ(Utils::askWord("User"), "alice");
    EXPECT_EQ(Utils::askWord("Next"), "bob");
    EXPECT_EQ(output_.str(), "User: Next: ");
    EXPECT_EQ(Utils::askWord("Again"), "");
}

TEST_F(ConsolePrompt, AskLineReadsTheWholeLineWithItsBlanks)
{
    answer("  Ivan Petrov \nnext line\nlast");
    EXPECT_EQ(Utils::askLine("Name"), "  Ivan Petrov ");
    EXPECT_EQ(Utils::askLine("Next"), "next line");
    EXPECT_EQ(Utils::askLine("Last"), "last");
    EXPECT_EQ(Utils::askLine("After the end"), "");
    EXPECT_EQ(output_.str(), "Name: Next: Last: After the end: ");
}

TEST_F(ConsolePrompt, AskPasswordReadsWithoutEchoAndSwitchesItOnAgain)
{
    answer("first second\n");
    const Utils::SecureString password = Utils::askPassword("Password");
    EXPECT_EQ(password, "first");
    EXPECT_FALSE(input_->echoedWhileRead());
    EXPECT_TRUE(stdinEchoes());
    EXPECT_EQ(output_.str(), "Password: \n");
    EXPECT_EQ(input_->rest(), " second\n");
}

TEST_F(ConsolePrompt, AskPasswordSwitchesEchoOnAgainWhenReadingFails)
{
    answer("");
    std::cin.exceptions(std::ios::failbit);
    EXPECT_THROW(Utils::askPassword("Password"), std::ios::failure);
    EXPECT_TRUE(stdinEchoes());
}

TEST_F(ConsolePrompt, AskNewPasswordGivesTheAnswerWhenBothAgree)
{
    answer("Secret-1 Secret-1\n");
    const auto password = Utils::askNewPassword("alice");
    ASSERT_TRUE(password.has_value());
    EXPECT_EQ(*password, "Secret-1");
    EXPECT_EQ(output_.str(), "Enter new password for user alice: \nConfirm new password: \n");
}

TEST_F(ConsolePrompt, AskNewPasswordGivesNothingWhenTheAnswersDiffer)
{
    answer("Secret-1 Secret-2\n");
    EXPECT_FALSE(Utils::askNewPassword("alice").has_value());
}

TEST_F(ConsolePrompt, ConsoleHandlersReadOneWordPerPrompt)
{
    answer("alice first second\n");
    EXPECT_EQ(Pam::kConsoleHandlers.onPromptEchoOn("login:"), "alice");
    EXPECT_TRUE(input_->echoedWhileRead());
    EXPECT_EQ(Pam::kConsoleHandlers.onPromptEchoOff("Password: "), "first");
    EXPECT_EQ(input_->rest(), " second\n");
    EXPECT_EQ(output_.str(), "login:Password: \n");
    EXPECT_TRUE(stdinEchoes());
}

TEST_F(ConsolePrompt, ConsoleSecretPromptReadsWithoutEcho)
{
    answer("secret\n");
    EXPECT_EQ(Pam::kConsoleHandlers.onPromptEchoOff("PIN: "), "secret");
    EXPECT_FALSE(input_->echoedWhileRead());
    EXPECT_TRUE(stdinEchoes());
}

TEST_F(ConsolePrompt, ConsoleSecretPromptSwitchesEchoOnAgainWhenReadingFails)
{
    answer("");
    std::cin.exceptions(std::ios::failbit);
    EXPECT_THROW(Pam::kConsoleHandlers.onPromptEchoOff("PIN: "), std::ios::failure);
    EXPECT_TRUE(stdinEchoes());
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

} // namespace
