/*
 * Judges PINs given as proof and PINs proposed as new, and updates the stored PIN state.
 * checkNewPin only judges and replacePin only stores, so callers run checkNewPin first. The older
 * hashes replacePin keeps are the ones checkNewPin later searches, and both take the depth from
 * the same policy object.
 */
#include "testtoken/module/PinRules.h"

#include <algorithm>
#include <cctype>

#include "pkcs11/VendorDefinitions.h"
#include "testtoken/module/PinPolicy.h"
#include "testtoken/state/PinHash.h"

namespace TestToken {

namespace {

bool anyOf(std::string_view pin, int (*test)(int))
{
    // The ctype tests are undefined for negative values, which a plain char can have, hence the
    // cast.
    return std::any_of(pin.begin(), pin.end(), [test](char c) { return test(static_cast<unsigned char>(c)) != 0; });
}

int isSpecial(int c)
{
    // A space is printable and not alphanumeric, so it counts as special.
    return std::isprint(c) && !std::isalnum(c) ? 1 : 0;
}

bool oneRepeatedCharacter(std::string_view pin)
{
    return std::all_of(pin.begin(), pin.end(), [&](char c) { return c == pin.front(); });
}

// "1234", "dcba": each character one above (or below) the one before.
bool consecutiveRun(std::string_view pin, int step)
{
    for (std::size_t i = 1; i < pin.size(); ++i)
        if (static_cast<unsigned char>(pin[i]) != static_cast<unsigned char>(pin[i - 1]) + step)
            return false;
    return true;
}

bool isWeak(std::string_view pin)
{
    // "ab" and "21" are weak as runs of two; "1212" is not weak.
    return pin.size() < 2 || oneRepeatedCharacter(pin) || consecutiveRun(pin, 1) || consecutiveRun(pin, -1);
}

bool violatesPolicy(const PinPolicy& policy, std::string_view pin)
{
    return pin.size() < policy.minLength || (policy.digitRequired && !anyOf(pin, ::isdigit))
        || (policy.uppercaseRequired && !anyOf(pin, ::isupper)) || (policy.lowercaseRequired && !anyOf(pin, ::islower))
        || (policy.specialCharRequired && !anyOf(pin, isSpecial))
        || (policy.differentCharsRequired && !pin.empty() && oneRepeatedCharacter(pin));
}

// The current PIN and the depth - 1 before it.
bool inHistory(const PinState& current, std::size_t depth, std::string_view pin)
{
    // Leaving here also keeps depth - 1 below from wrapping round.
    if (depth == 0)
        return false;
    if (pinMatches(current.hash, pin))
        return true;
    // With a depth of 3 the current hash and at most two older ones are compared; the history may
    // still be shorter than that.
    const std::size_t older = std::min(depth - 1, current.history.size());
    return std::any_of(current.history.begin(), current.history.begin() + static_cast<std::ptrdiff_t>(older),
                       [&](const std::string& hash) { return pinMatches(hash, pin); });
}

std::size_t historyDepth(const TokenState& token)
{
    const auto policy = pinPolicyOf(token);
    return policy ? policy->historyDepth : 0;
}

} // namespace

CK_RV verifyPin(PinState& pin, std::string_view given)
{
    // The lock is tested before the PIN, so a locked PIN is refused even when given correctly, and
    // no further attempt is counted.
    if (pin.locked())
        return CKR_PIN_LOCKED;
    if (!pinMatches(pin.hash, given)) {
        ++pin.failedAttempts;
        return CKR_PIN_INCORRECT;
    }
    pin.failedAttempts = 0;
    return CKR_OK;
}

CK_RV checkNewPin(const TokenState& token, CK_USER_TYPE owner, std::string_view pin)
{
    if (pin.size() < token.minPinLength || pin.size() > token.maxPinLength)
        return CKR_PIN_LEN_RANGE;
    // The policy, history and weak-PIN rules bind the user only; an SO PIN needs just the right
    // length.
    if (owner != CKU_USER)
        return CKR_OK;
    const auto policy = pinPolicyOf(token);
    if (policy && violatesPolicy(*policy, pin))
        return vondrel::pkcs11::CKR_INAPPROPRIATE_PIN;
    if (policy && inHistory(token.user, policy->historyDepth, pin))
        return vondrel::pkcs11::CKR_PIN_IN_HISTORY;
    if (token.rejectWeakPins && isWeak(pin))
        return CKR_PIN_TOO_WEAK;
    return CKR_OK;
}

void replacePin(const TokenState& token, PinState& pin, std::string_view newPin)
{
    const std::size_t depth = historyDepth(token);
    // An empty hash means there is no earlier PIN to remember.
    if (depth > 1 && !pin.hash.empty()) {
        pin.history.insert(pin.history.begin(), pin.hash);
        // Newest first, cut to depth - 1 because inHistory tests the current hash separately: a
        // depth of 3 keeps two.
        pin.history.resize(std::min(pin.history.size(), depth - 1));
    }
    pin.hash = hashPin(newPin);
    pin.failedAttempts = 0;
}

} // namespace TestToken
