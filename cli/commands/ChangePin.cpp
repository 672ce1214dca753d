/*
 * Replaces a token's PIN after logging in with the current one. The login comes first and yields
 * the PIN that worked, which changePin needs together with the new one. The new PIN is then asked
 * for twice per round until both entries agree. An empty answer, a refusal by the token or too
 * many mismatches leave execute with an exception, so printSuccess is not reached.
 */
#include "commands/ChangePin.h"

#include <iostream>

#include "ConsoleNotices.h"
#include "PinPrompt.h"
#include "SecretPrompt.h"
#include "commands/ChosenToken.h"
#include "core/KestrixException.h"
#include "utils/ConsoleColor.h"

namespace Kestrix {

namespace po = boost::program_options;

namespace {

// Counts rounds of mismatched entries; the login before them has its own limit in promptTokenPin.
constexpr int kAttempts = 3;

// An empty answer or the end of input gives up the change.
Utils::SecureString askNewPinLine(std::string_view prompt)
{
    Utils::SecureString line = readSecretLine(prompt);
    if (line.empty()) {
        throw KestrixException("PIN-code change has been aborted");
    }
    return line;
}

} // namespace

Command::OptionGroups ChangePin::buildOptions()
{
    po::options_description general;
    general.add_options()("token-id,t", po::value<std::string>(&tokenId_)->value_name(valueName("token-id")),
                          "ID of token. Can be omitted if only one connected");
    return {{"General options", general}};
}

std::vector<std::string_view> ChangePin::examples() const
{
    return {"# in case if only one token inserted", "--token-id <Token ID>"};
}

// Nothing to check: notify has already filled tokenId_, and execute handles an empty one.
void ChangePin::validate(const po::variables_map&) {}

void ChangePin::execute()
{
    const std::shared_ptr<Token> token = chosenToken(tokenId_.empty() ? std::nullopt : std::optional(tokenId_));
    // This command has no PIN option; the empty string makes promptTokenPin ask at once.
    Utils::SecureString noPin;
    const Utils::SecureString currentPin = promptTokenPin(token, noPin);

    // Off for every prompt and in between, so keys typed ahead never show.
    const NoEchoScope noEcho;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const Utils::SecureString newPin = askNewPinLine("Enter new PIN-code: ");
        const Utils::SecureString repeated = askNewPinLine("Repeat new PIN-code: ");
        if (newPin == repeated) {
            // An exception from here ends the command without another round; only a mismatch is
            // asked again.
            token->changePin(newPin, currentPin);
            if (token->isDefaultUserPin()) {
                printWarning(std::cout, "Usage of default PIN-code is unsafe!");
            }
            return;
        }
        printErrorLine(std::cerr, "PIN-codes don't match");
    }
    throw KestrixException("Couldn't change PIN-code");
}

void ChangePin::printSuccess() const
{
    std::cout << Utils::green() << "PIN-code changed successfully" << Utils::resetColor();
}

} // namespace Kestrix
