// The token PIN prompt typed at a pseudo-terminal: a token of the test
// token module (retry counters, a blocked PIN, the "to be changed" flag) or
// SoftHSM2 (no counter). The prompt runs in a child process that owns the
// terminal; it prints what promptTokenPin returned or threw.
#include <signal.h>

#include <string>

#include <gtest/gtest.h>

#include "PinPrompt.h"
#include "SoftHsmToken.h"
#include "Terminal.h"
#include "TestTokenFixture.h"
#include "core/KestrixException.h"
#include "pkcs11/Cryptoki.h"
#include "token/MakeToken.h"
#include "token/TokenExceptions.h"

namespace Kestrix {
namespace {

namespace Presets = TestToken::Presets;
using KestrixTest::kEndOfInput;
using KestrixTest::kInterrupt;
using KestrixTest::runOnTerminal;
using KestrixTest::TerminalRun;
using KestrixTest::TerminalStep;

const std::string kRightPin = Presets::kDefaultUserPin;
// Must differ from kRightPin, and must not occur in other output: the SoftHSM test searches the
// whole screen for these digits to prove that typed keys are not echoed.
const std::string kWrongPin = "00000000";
// The identifier of vondrelQuill2's serial 0000000A.
const std::string kPrompt = "Enter token (0000000010) PIN-code: ";
// A coloured piece opens with a reset before its colour and closes with two resets. The tests
// compare the screen byte for byte, so the doubled resets count.
const std::string kRed = "\x1b[0m\x1b[0;31m";
const std::string kYellow = "\x1b[0m\x1b[0;33m";
const std::string kReset = "\x1b[0m\x1b[0m";

// The line feed stands after the closing resets, outside the coloured piece.
std::string redLine(const std::string& text)
{
    return kRed + text + kReset + "\n";
}

// Counts without overlap, as the search goes on behind the match just found. The part must not be
// empty, or the search would not move forward.
std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

// Prints "[returned <pin>, argument <empty|kept>, logged in]" or
// "[<class> <code>: <message>]".
int promptAndReport(const std::shared_ptr<Token>& token, Utils::SecureString argument)
{
    try {
        // The pin is a separate result. The argument is looked at again afterwards, to report
        // whether the call emptied the caller's copy.
        const Utils::SecureString pin = promptTokenPin(token, argument);
        std::cout << "[returned " << pin << ", argument " << (argument.empty() ? "empty" : "kept") << ", "
                  << (token->isUserLoggedIn() ? "logged in" : "not logged in") << "]" << std::endl;
        return 0;
    } catch (const PinLockedError& error) {
        // Handlers are tried in order. This one comes first so that the return code gets into the
        // report, which the tests of a blocked PIN compare.
        std::cout << "[PinLockedError " << error.code() << ": " << error.what() << "]" << std::endl;
    } catch (const KestrixException& error) {
        std::cout << "[KestrixException: " << error.what() << "]" << std::endl;
    }
    // Reached after either handler. The value becomes the child's exit status, which the tests
    // read as run.status.
    return 1;
}

// One step of the dialogue: the prompt as it must appear on the screen, and the keys that answer
// it.
TerminalStep typed(const std::string& keys)
{
    return {kPrompt, keys};
}

class PinPromptTest : public vondrel::pkcs11::TestTokenFixture {
protected:
    // The prompt over a token in that state, in a child on a terminal.
    TerminalRun prompt(const TestToken::TokenState& state, const std::string& argument,
                       const std::vector<TerminalStep>& steps)
    {
        return runOnTerminal(
            [&] {
                // The module is loaded and the token made inside the lambda, hence in the child.
                // The parent gets to know the result through the screen, the exit status and
                // stored().
                return promptAndReport(details::makeToken(loadWithToken(state)), Utils::SecureString(argument.c_str()));
            },
            steps);
    }

    // After the child has gone, the token as the module keeps it.
    TestToken::TokenState stored() { return directory().token(kToken); }
};

TEST_F(PinPromptTest, AWrongArgumentAndTwoWrongTypedPinsEndTheLoginAfterThreeRedLines)
{
    // The argument is the first attempt and is spent without a prompt, so a red line comes before
    // the first prompt. The two typed PINs are attempts two and three, and the third failure ends
    // the login although the token would still allow seven.
    const TerminalRun run =
        prompt(Presets::vondrelQuill2(), kWrongPin, {typed(kWrongPin + "\n"), typed(kWrongPin + "\n")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.shown, redLine("Incorrect PIN-code. Attempts left: 9") + kPrompt + "\n"
                             + redLine("Incorrect PIN-code. Attempts left: 8") + kPrompt + "\n"
                             + redLine("Incorrect PIN-code. Attempts left: 7")
                             + "[KestrixException: Too many failed attempts in a row]\n");
    EXPECT_TRUE(run.echoAtEnd);
    // The counter in the token agrees with the texts: 10 attempts less 3 failures leaves the 7 of
    // the last red line.
    EXPECT_EQ(stored().user.failedAttempts, 3u);
}

class PinPromptEmptyAnswer : public PinPromptTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(PinPromptEmptyAnswer, AbortsTheLoginWithTheEchoBackOn)
{
    const TerminalRun run = prompt(Presets::vondrelQuill2(), "", {typed(GetParam())});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.shown, kPrompt + "\n[KestrixException: Login aborted]\n");
    EXPECT_TRUE(run.echoAtEnd);
    // Still 0, so an empty answer is not sent to the token as a login and costs the user no
    // attempt.
    EXPECT_EQ(stored().user.failedAttempts, 0u);
}

// The parameters are control characters, which a test name may not hold, so the name is picked by
// comparing the value.
INSTANTIATE_TEST_SUITE_P(EndOfInputAndEmptyLine, PinPromptEmptyAnswer, ::testing::Values(kEndOfInput, "\n"),
                         [](const auto& testCase) { return testCase.param == "\n" ? "EmptyLine" : "EndOfInput"; });

TEST_F(PinPromptTest, ABlockedPinIsToldBeforeAnyPrompt)
{
    TestToken::TokenState state = Presets::vondrelQuill2();
    // As many failures as the token allows, so no attempt is left. With neither an argument nor a
    // step, the report has to be the whole screen.
    state.user.failedAttempts = state.user.maxRetries;
    const TerminalRun run = prompt(state, "", {});
    EXPECT_EQ(run.shown, "[PinLockedError " + std::to_string(CKR_PIN_LOCKED) + ": PIN-code is blocked]\n");
}

TEST_F(PinPromptTest, APinThatLocksDuringTheLoginEndsItAtOnce)
{
    TestToken::TokenState state = Presets::vondrelQuill2();
    // One attempt is left: with 10 allowed, 9 have failed. The wrong PIN typed first uses it up.
    state.user.failedAttempts = state.user.maxRetries - 1;
    const TerminalRun run = prompt(state, "", {typed(kWrongPin + "\n"), typed(kRightPin + "\n")});
    // The token model keeps the refused login's return value.
    EXPECT_EQ(run.shown,
              kPrompt + "\n[PinLockedError " + std::to_string(CKR_PIN_INCORRECT) + ": PIN-code is blocked]\n");
    // The step with the right PIN is left over, because no second prompt came that it could
    // answer.
    EXPECT_EQ(run.stepsLeft, 1u);
    EXPECT_TRUE(run.echoAtEnd);
}

TEST_F(PinPromptTest, TheRightPinIsReturnedAndTheArgumentLeftEmpty)
{
    // A right PIN in the argument logs in without a prompt, so there are no steps and the screen
    // holds the report alone. The PIN comes back as the result while the argument is emptied.
    const TerminalRun run = prompt(Presets::vondrelQuill2(), kRightPin, {});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.shown, "[returned " + kRightPin + ", argument empty, logged in]\n");
}

TEST_F(PinPromptTest, ATypedPinIsNotEchoedAndAWrongOneIsAskedForAgain)
{
    const TerminalRun run = prompt(Presets::vondrelQuill2(), "", {typed(kWrongPin + "\n"), typed(kRightPin + "\n")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.shown, kPrompt + "\n" + redLine("Incorrect PIN-code. Attempts left: 9") + kPrompt + "\n[returned "
                             + kRightPin + ", argument empty, logged in]\n");
    // The wrong PIN had raised the counter to 1; the successful login set it back to 0.
    EXPECT_EQ(stored().user.failedAttempts, 0u);
}

TEST_F(PinPromptTest, ThePinTheTokenAsksToChangeIsWarnedAbout)
{
    TestToken::TokenState state = Presets::vondrelQuill2();
    state.user.toBeChanged = true;
    const TerminalRun run = prompt(state, "", {typed(kRightPin + "\n")});
    EXPECT_EQ(run.status, 0);
    // The warning follows the successful login and does not stop it: the PIN is still returned and
    // the status is 0. Yellow covers the word "Warning: " and not the sentence after it.
    EXPECT_EQ(run.shown, kPrompt + "\n" + kYellow + "Warning: " + kReset
                             + "Usage of default PIN-code is unsafe!\n[returned " + kRightPin
                             + ", argument empty, logged in]\n");
}

TEST_F(PinPromptTest, AnInterruptAtThePromptLeavesTheEchoOn)
{
    const TerminalRun run = prompt(Presets::vondrelQuill2(), "", {typed(kInterrupt)});
    // 128 + 2 = 130, the way shells report a process ended by a signal.
    EXPECT_EQ(run.status, 128 + SIGINT);
    // The prompt turns the echo off while it reads. If an interrupt left it off, the user's next
    // input at that terminal would stay invisible.
    EXPECT_TRUE(run.echoAtEnd);
}

TEST(PinPromptWithoutCounter, ASoftHsmTokenIsPromptedAndRefusedWithoutACount)
{
    const TerminalRun run = runOnTerminal(
        [] {
            // Declared before the token is made from it, so it outlives that token; the return
            // value is worked out before it is destroyed.
            KestrixTest::SoftHsmToken softHsm;
            return promptAndReport(details::makeToken(softHsm.token()), "");
        },
        {{"PIN-code: ", kWrongPin + "\n"}, {redLine("Incorrect PIN-code") + "Enter token (", kRightPin + "\n"}});
    EXPECT_EQ(run.status, 0) << run.shown;
    // The identifier of this token is not fixed, so the prompts are counted by the text behind it:
    // one for the wrong PIN, one for the right one.
    EXPECT_EQ(occurrences(run.shown, ") PIN-code: "), 2u);
    // The red line ends right after "PIN-code". A token with a counter would show "Attempts left"
    // there.
    EXPECT_NE(run.shown.find(redLine("Incorrect PIN-code")), std::string::npos);
    EXPECT_NE(run.shown.find("[returned " + kRightPin + ", argument empty, logged in]\n"), std::string::npos);
    // Checked with the wrong PIN, since the right one appears in the report anyway.
    EXPECT_EQ(run.shown.find(kWrongPin), std::string::npos);
}

} // namespace
} // namespace Kestrix
