/*
 * Keeps one loop going in which the caller's PIN string doubles as state: filled, it is sent to
 * the token; empty, it makes the loop ask at the terminal. A successful login moves the PIN out to
 * the caller, who may need it again, as a PIN change does.
 */
#include "PinPrompt.h"

#include <iostream>
#include <string>

#include "ConsoleNotices.h"
#include "SecretPrompt.h"
#include "core/KestrixException.h"
#include "pkcs11/Cryptoki.h"
#include "token/TokenExceptions.h"

namespace Kestrix {

namespace {

// However many the token would still allow.
constexpr int kAttempts = 3;

} // namespace

Utils::SecureString promptTokenPin(const std::shared_ptr<Token>& token, Utils::SecureString& pin)
{
    // A count the token does not report lets the login go ahead; only a known zero stops here,
    // before any PIN is asked for.
    const auto retriesLeft = token->userPinRetriesLeft();
    if (retriesLeft && *retriesLeft == 0) {
        throw PinLockedError(CKR_PIN_LOCKED, kPinLockedMessage);
    }
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (pin.empty()) {
            pin = readSecretLine("Enter token (" + token->id() + ") PIN-code: ");
            if (pin.empty()) {
                throw KestrixException("Login aborted");
            }
        }
        try {
            token->loginUser(pin);
        } catch (const WrongPinError& refusal) {
            // Emptying pin makes the next round ask. Left filled, the same wrong PIN would be sent
            // again.
            pin.clear();
            printRedLine(std::cerr, refusal.what());
            continue;
        }
        if (token->isDefaultUserPin()) {
            printWarning(std::cerr, "Usage of default PIN-code is unsafe!");
        }
        Utils::SecureString accepted = std::move(pin);
        pin.clear();
        return accepted;
    }
    throw KestrixException("Too many failed attempts in a row");
}

} // namespace Kestrix
