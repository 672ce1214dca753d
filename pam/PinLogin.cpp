#include "PinLogin.h"

#include <security/pam_modules.h>

#include <optional>

#include "ModuleLog.h"
#include "ModuleTexts.h"
#include "core/CurrentException.h"
#include "core/KestrixException.h"

namespace Pam {

namespace {

constexpr const char* kRefused = "Unsuccessful token authentication with token-id %1% with error code %2%: %3%";

// The token's count; none where the token gives none or cannot tell now.
std::optional<unsigned long> attemptsLeft(Kestrix::Token& token) noexcept
{
    try {
        if (const auto left = token.userPinRetriesLeft()) {
            return *left;
        }
    } catch (...) {
    }
    return std::nullopt;
}

std::string refusalCode() noexcept
{
    try {
        if (const auto* pkcs = dynamic_cast<const Kestrix::PkcsException*>(Kestrix::currentException())) {
            return std::to_string(pkcs->code());
        }
        return "\"Not PKCS11 exception\"";
    } catch (...) {
        return {};
    }
}

void logRefusal(Kestrix::Token& token, const std::string& tokenId) noexcept
{
    try {
        std::string pattern = kRefused;
        if (const auto left = attemptsLeft(token)) {
            pattern += ". Attempts left: " + std::to_string(*left);
        }
        logInfo(pattern, tokenId, refusalCode(), Kestrix::currentExceptionMessage(kUnknownError));
    } catch (...) {
    }
}

// The next module of the stack finds what the user typed, as if this
// module had not been there.
void keepTypedText(PamWrapper& wrapper, const Utils::SecureString& pin) noexcept
{
    try {
        wrapper.forgetPin();
        const void* text = pin.c_str();
        wrapper.setItem(&text, PAM_AUTHTOK);
    } catch (...) {
        // The refusal stands either way; the next module asks instead.
    }
}

} // namespace

void logInWithPin(Kestrix::Token& token, const std::string& tokenId, PamWrapper& wrapper,
                  const Utils::SecureString& pin)
{
    try {
        // The login state of a token belongs to the whole process: another
        // transaction's login would let loginUser return without the token
        // seeing this PIN. Ending it first makes the token check every
        // PIN. (The lookup has read the records, so the session is there.)
        token.logout();
        token.loginUser(pin);
    } catch (...) {
        keepTypedText(wrapper, pin);
        logRefusal(token, tokenId);
        throw;
    }
}

} // namespace Pam
