// The authentication of a PAM user with the token and its PIN. A local
// certificate account is proven by a challenge the token signs and the
// host's certificate checks; strong-password and domain accounts by nested
// PAM stacks in which the module answers with the PIN or the token's strong
// password. Every failure becomes a PAM result by the failure table; only
// the end of a proven account returns PAM_SUCCESS.
#include "PamModule.h"

#include <security/pam_modules.h>

#include "AuthenticationFailure.h"
#include "utils/ExitGuards.h"
#include "ModuleExceptions.h"
#include "ModuleLog.h"
#include "ModuleTexts.h"
#include "PamLogger.h"
#include "PamSssWrapper.h"
#include "PamUnixWrapper.h"
#include "PinLogin.h"
#include "core/CertificateExpiry.h"
#include "core/CurrentException.h"
#include "core/KestrixException.h"
#include "core/PamExceptions.h"
#include "logininfo/LastLoginInfo.h"
#include "token/Translation.h"

namespace Pam {

namespace {

constexpr const char* kUnknownAuthType = "Unknown auth type";
constexpr const char* kTouchToken = "Touch the token when the LED starts blinking rapidly";
constexpr int kLastWarnedDay = 29;

bool isKnownAuthType(Kestrix::AuthType type)
{
    return type == Kestrix::AuthType::Cert || type == Kestrix::AuthType::Passwd;
}

// The warning about the account's certificate on the token running out.
void warnOfExpiry(Kestrix::Token& token, const Kestrix::Token::ObjectId& objectId, PamWrapper& wrapper)
{
    const int days = token.certificateDaysLeft(objectId);
    if (days < 0 || days > kLastWarnedDay) {
        return;
    }
    if (const auto message = Kestrix::certificateExpiryMessage(days)) {
        wrapper.info(*message);
    }
}

// The local certificate account: the token signs a fresh challenge with the
// account's key, and the certificate the host keeps must verify it.
void proveLocalCertificate(const AuthDesc& account, PamWrapper& wrapper)
{
    if (account.token->needsTouchConfirmation()) {
        wrapper.info(Kestrix::tr(kTouchToken));
    }
    if (!account.token->checkChallenge(account.hostRecord->cert, account.hostRecord->objectId)) {
        throw Kestrix::FailChallengeRequest();
    }
    warnOfExpiry(*account.token, account.hostRecord->objectId, wrapper);
}

// The domain account's checks before its nested stack.
void checkDomainLabels(const AuthDesc& account)
{
    if (account.tokenRecord.authType != Kestrix::AuthType::Cert) {
        return;
    }
    if (!account.token->hasValidLabel()) {
        throw Kestrix::BadTokenLabel();
    }
    if (!account.token->hasValidCertificateLabel(account.tokenRecord.objectId)) {
        throw Kestrix::BadCertLabel();
    }
}

} // namespace

int PamModule::authenticate()
{
    std::string user;
    bool domainPinTyped = false;
    try {
        // Nothing of an earlier authentication of the handle speaks for
        // this one, its failures included.
        authenticated_ = false;
        authenticatedUser_.clear();
        pinChangeDemanded_ = false;
        demand_ = {};
        user = wrapper_->user();
        setLogStage("auth");
        setLogUser(user);
        wrapper_->clearCache();
        // An earlier authentication's nested transaction holds a copy of
        // its account, token session and login included; the new lookup
        // and login start without it.
        nestedService_.reset();
        const uid_t uid = wrapper_->passwd().pw_uid;

        // The lookup comes first, so that nothing before it can leave the
        // decision to the password; the earlier login information goes
        // whatever its outcome, and only a proven account writes it anew.
        const AuthDesc& account = [this, uid]() -> const AuthDesc& {
            try {
                return getAuthDesc(false);
            } catch (...) {
                clearLoginInfoAfterFailedLookup(uid);
                throw;
            }
        }();
        wrapper_->removeLoginInfo(uid);
        if (!isKnownAuthType(account.tokenRecord.authType)) {
            throw PamCodeException(kUnknownAuthType, Kestrix::tr(kUnknownAuthType), PAM_IGNORE);
        }
        const Utils::SecureString pin = wrapper_->pin(false);
        if (pin.empty()) {
            wrapper_->forgetPin();
            if (demand_.required) {
                throw PamCodeException(kTokenRequired, Kestrix::tr(kTokenRequired), PAM_SERVICE_ERR);
            }
            // Not this module's account for now: the next module asks.
            return PAM_IGNORE;
        }
        if (!account.hostRecord) {
            // The typed text is the token's PIN. Handed on, the domain's own
            // modules would send it to the KDC as a password and count it
            // against the account's lockout: a failure ends the stack, and
            // the text goes with it.
            demand_.required = true;
            domainPinTyped = true;
        }

        Kestrix::Token& token = *account.token;
        const std::string tokenId = token.id();
        logInfo("token authentication attempt with token-id %1% for user %2%", tokenId, user);
        logInWithPin(token, tokenId, *wrapper_, pin);
        // A refusal from here on leaves the token logged out.
        const Utils::OnFailure logoutOnFailure([&token] { token.logout(); });
        logInfo("Successful token authentication with token-id %1%", tokenId);
        proveAccount(account, user);
        // Without the record the session would not follow the token: no
        // logon without it.
        wrapper_->saveLoginInfo(uid, Kestrix::LastLoginInfo{tokenId, account.tokenRecord.disconnectAction});
        authenticated_ = true;
        authenticatedUser_ = user;
        logInfo("successful authentication for user %1%", user);
        return PAM_SUCCESS;
    } catch (...) {
        if (domainPinTyped) {
            forgetTypedPin();
        }
        return translateAuthenticationFailure(*wrapper_, user, demand_);
    }
}

void PamModule::forgetTypedPin() noexcept
{
    try {
        wrapper_->forgetPin();
    } catch (...) {
        logError(Kestrix::appendExceptionText("Can't clear the typed PIN-code", ": "));
    }
}

void PamModule::clearLoginInfoAfterFailedLookup(uid_t uid) noexcept
{
    try {
        wrapper_->removeLoginInfo(uid);
    } catch (...) {
        logError(Kestrix::appendExceptionText("Can't clear the login info", ": "));
    }
}

void PamModule::proveAccount(const AuthDesc& account, const std::string& user)
{
    Kestrix::Token& token = *account.token;
    const bool local = account.hostRecord.has_value();
    const bool certificate = account.tokenRecord.authType == Kestrix::AuthType::Cert;
    logInfo("%1% %2% authentication attempt for user %3%", local ? "local" : "domain",
            certificate ? "cert" : "password", user);

    if (local && account.hostRecord->authType == Kestrix::AuthType::Cert) {
        proveLocalCertificate(account, *wrapper_);
        return;
    }
    // The nested service goes again when the proof fails.
    const Utils::OnFailure dropNestedService([this] { nestedService_.reset(); });
    if (local) {
        nestedService_ = makeUnixService(wrapper_, account);
        nestedService_->authenticate();
        return;
    }
    checkDomainLabels(account);
    nestedService_ = std::make_unique<PamSssWrapper>(wrapper_, account);
    nestedService_->authenticate();
    if (certificate) {
        warnOfExpiry(token, account.tokenRecord.objectId, *wrapper_);
        if (token.isUserLoggedIn() && nestedService_->isNewAuthTokRequired()) {
            throw DomainPasswordExpired(PAM_PERM_DENIED);
        }
    }
}

} // namespace Pam
