// The password change of the PAM stack: a token that still holds its
// initial PIN gets a new one from the user, and a strong-password account's
// password is renewed on the token and in the nested stack together.
#include "PamModule.h"

#include <security/pam_modules.h>

#include <exception>
#include <memory>
#include <string>

#include "AuthenticationFailure.h"
#include "utils/ExitGuards.h"
#include "ModuleExceptions.h"
#include "ModuleLog.h"
#include "ModuleTexts.h"
#include "PamLogger.h"
#include "PamSssWrapper.h"
#include "PamUnixWrapper.h"
#include "PasswordChangeFailure.h"
#include "core/CurrentErrorText.h"
#include "core/CurrentException.h"
#include "token/TokenExceptions.h"
#include "token/Translation.h"

namespace Pam {

namespace {

constexpr const char* kExclusiveFlags = "Mutually exclusive flags PAM_PRELIM_CHECK and PAM_UPDATE_AUTHTOK are set";
constexpr const char* kPinNotChanged = "Couldn't change PIN-code";
constexpr const char* kPinCorrupted = "PIN-code on token was corrupted";
constexpr const char* kPinChanged = "Change completed successfully";
constexpr int kPinAttempts = 3;

// One attempt of the PIN dialogue; the token's identifier on success. A
// failure leaves the token with the old PIN and no new PIN cached.
std::string changePinOnce(Kestrix::Token& token, PamWrapper& wrapper, const Utils::SecureString& oldPin)
{
    const Utils::SecureString newPin = wrapper.newPin();
    const Utils::OnFailure forgetNewPin([&wrapper] {
        try {
            wrapper.forgetPin();
        } catch (...) {
            wrapper.error(Kestrix::tr(kPinCorrupted));
        }
    });
    if (newPin.empty()) {
        throw NewPinIsEmpty();
    }
    if (newPin == oldPin) {
        throw NewAndOldPinAreSame();
    }
    token.changePin(newPin, oldPin);
    const Utils::OnFailure restoreOldPin([&token, &wrapper, &oldPin, &newPin] {
        try {
            token.changePin(oldPin, newPin);
        } catch (...) {
            wrapper.error(Kestrix::tr(kPinCorrupted));
        }
    });
    if (token.isDefaultUserPin()) {
        // The token would still ask for a change at the next logon.
        throw NewPinIsDefault();
    }
    return token.id();
}

} // namespace

void PamModule::changePin(int flags)
{
    if ((flags & PAM_PRELIM_CHECK) != 0) {
        return;
    }
    try {
        Kestrix::Token& token = *getAuthDesc(true).token;
        const Utils::SecureString oldPin = wrapper_->pin(false);
        for (int attempt = 1;; ++attempt) {
            try {
                const std::string tokenId = changePinOnce(token, *wrapper_, oldPin);
                logInfo("Successful PIN-code change on token(%1%)", tokenId);
                wrapper_->info(Kestrix::tr(kPinChanged));
                return;
            } catch (const Kestrix::UserCantChangePin&) {
                // Asking again would change nothing.
                throw;
            } catch (const std::exception&) {
                if (attempt == kPinAttempts) {
                    throw;
                }
                wrapper_->error(Kestrix::currentErrorText(Kestrix::tr(kPinNotChanged)));
            }
        }
    } catch (...) {
        wrapper_->error(Kestrix::tr(kPinNotChanged));
        throw;
    }
}

int PamModule::chauthtok(int flags)
{
    // Once the initial PIN is to be replaced, nothing but its replacement
    // may end this module's part: a pulled token or any other failure must
    // not leave the stack to change the Unix password instead.
    bool pinChangeForced = pinChangeDemanded_;
    try {
        setLogStage("chauthtok");
        const bool prelim = (flags & PAM_PRELIM_CHECK) != 0;
        const bool update = (flags & PAM_UPDATE_AUTHTOK) != 0;
        if (prelim == update) {
            wrapper_->error(Kestrix::tr(kExclusiveFlags));
            return PAM_SYSTEM_ERR;
        }
        const AuthDesc& account = getAuthDesc(true);
        Kestrix::Token& token = *account.token;
        if (pinChangeForced && !token.isUserLoggedIn()) {
            logError("the token's initial PIN-code can't be changed: the token is no longer logged in");
            wrapper_->error(Kestrix::tr(kPinNotChanged));
            return PAM_AUTHTOK_ERR;
        }
        if (update && !token.isUserLoggedIn()) {
            return PAM_IGNORE;
        }
        const bool strongPassword = account.tokenRecord.authType == Kestrix::AuthType::Passwd;
        if (strongPassword && !token.isUserLoggedIn()) {
            // A change without a logon first: the token's PIN opens it.
            const Utils::SecureString pin = wrapper_->pin(true);
            wrapper_->clearItem(PAM_OLDAUTHTOK);
            if (pin.empty()) {
                wrapper_->forgetPin();
                return PAM_IGNORE;
            }
            const Utils::OnFailure forgetPin([this] { wrapper_->forgetPin(); });
            token.loginUser(pin);
        }
        bool pinChanged = false;
        if (token.isUserLoggedIn() && token.isDefaultUserPin()) {
            pinChangeForced = true;
            changePin(flags);
            if (update) {
                pinChangeDemanded_ = false;
            }
            if (account.tokenRecord.authType == Kestrix::AuthType::Cert) {
                return PAM_SUCCESS;
            }
            pinChanged = true;
        }
        if (!strongPassword) {
            return PAM_IGNORE;
        }
        return renewStrongPassword(account, flags, pinChanged);
    } catch (...) {
        logError(Kestrix::currentExceptionMessage(kUnknownError));
        const FailureOutcome outcome = classifyPasswordChangeFailure();
        if (outcome.shown || pinChangeForced) {
            wrapper_->error(failureText());
        }
        return pinChangeForced ? PAM_AUTHTOK_ERR : outcome.code;
    }
}

int PamModule::renewStrongPassword(const AuthDesc& account, int flags, bool pinChanged)
{
    const bool local = account.hostRecord.has_value();
    if (!nestedService_) {
        nestedService_ = local ? makeUnixService(wrapper_, account) : std::make_unique<PamSssWrapper>(wrapper_, account);
    }
    // A domain renews its passwords when it says so; the host's own stack
    // gets a fresh one at every change.
    if (!local && !nestedService_->isNewAuthTokRequired()) {
        return pinChanged ? PAM_SUCCESS : PAM_IGNORE;
    }
    const int result = nestedService_->chauthtok(flags);
    if ((flags & PAM_UPDATE_AUTHTOK) == 0 || result != PAM_SUCCESS) {
        return result;
    }
    if (local) {
        logInfo("Successful strong password change for user %1%", account.hostRecord->login);
    } else {
        logInfo("Successful strong password change for domain user %1%", account.tokenRecord.login);
    }
    return PAM_SUCCESS;
}

} // namespace Pam
