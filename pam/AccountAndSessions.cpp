// Account management, credentials and sessions after the authentication.
// All of them work on what the authentication left: without a logged-in
// token they leave the decision to the rest of the stack, and no failure of
// theirs is ever taken for a success. Account management refuses a local
// account that the system refuses (expired, locked) with the token too.
#include "PamModule.h"

#include <security/pam_modules.h>

#include "AuthenticationFailure.h"
#include "ModuleLog.h"
#include "ModuleTexts.h"
#include "PamLogger.h"
#include "core/CurrentException.h"
#include "core/KestrixException.h"
#include "core/PamExceptions.h"
#include "token/Translation.h"
#include "utils/LocalUser.h"

namespace Pam {

namespace {

constexpr const char* kChangeDefaultPin = "You should change the default PIN-code";
constexpr const char* kAccountExpired = "Your account has expired; please contact your system administrator.";
constexpr const char* kAccountLocked = "Your account is locked; please contact your system administrator.";

// The logged-in token of the account authentication found; null when
// there is none.
Kestrix::Token* loggedInToken(PamModule& module) noexcept
{
    try {
        Kestrix::Token& token = *module.getAuthDesc(true).token;
        return token.isUserLoggedIn() ? &token : nullptr;
    } catch (...) {
        return nullptr;
    }
}

void logCurrentFailure() noexcept
{
    logError(Kestrix::currentExceptionMessage(kUnknownError));
}

} // namespace

int PamModule::acctMgmt()
{
    setLogStage("acctMgmt");
    // Only this transaction's own token authentication speaks for the
    // account: the token's login belongs to the process, which other
    // transactions share.
    Kestrix::Token* token = authenticated_ ? loggedInToken(*this) : nullptr;
    if (token == nullptr) {
        return PAM_IGNORE;
    }
    try {
        // The token proved the account that authenticated, not whatever a
        // module of the stack has renamed PAM_USER to since.
        const std::string user = wrapper_->user();
        if (user != authenticatedUser_) {
            logInfo("user %1% is not the account %2% that authenticated with the token", user, authenticatedUser_);
            wrapper_->error(Kestrix::tr(kContactAdministrator));
            return PAM_PERM_DENIED;
        }
        const int standing = refuseStandingOfLocalAccount();
        if (standing != PAM_SUCCESS && standing != PAM_IGNORE) {
            return standing;
        }
        if (nestedService_ && nestedService_->acctMgmt() == PAM_NEW_AUTHTOK_REQD) {
            return PAM_NEW_AUTHTOK_REQD;
        }
        if (token->isDefaultUserPin()) {
            pinChangeDemanded_ = true;
            wrapper_->info(Kestrix::tr(kChangeDefaultPin));
            return PAM_NEW_AUTHTOK_REQD;
        }
        return standing;
    } catch (const PamCodeException& failure) {
        logCurrentFailure();
        return failure.code() == PAM_IGNORE ? PAM_SERVICE_ERR : failure.code();
    } catch (...) {
        // The account's checks could not be made: not an account to let in.
        logCurrentFailure();
        wrapper_->error(failureText());
        return PAM_SERVICE_ERR;
    }
}

int PamModule::refuseStandingOfLocalAccount()
{
    if (!authDesc_ || !authDesc_->hostRecord) {
        return PAM_SUCCESS;
    }
    const std::string user = wrapper_->user();
    const std::optional<Utils::AccountStanding> standing = Utils::LocalUser(user).standing();
    if (!standing) {
        // Not root (the lock screen's unlock runs as the user): the shadow
        // database is out of reach, and the stack's own account module,
        // which has a helper for it, decides.
        logInfo("the shadow entry of user %1% cannot be read here: the next module checks the account", user);
        return PAM_IGNORE;
    }
    if (standing->expired) {
        logInfo("the account of user %1% has expired", user);
        wrapper_->error(Kestrix::tr(kAccountExpired));
        return PAM_ACCT_EXPIRED;
    }
    if (standing->locked) {
        logInfo("the account of user %1% is locked", user);
        wrapper_->error(Kestrix::tr(kAccountLocked));
        return PAM_PERM_DENIED;
    }
    return PAM_SUCCESS;
}

int PamModule::followNested(const char* stage, void (PamService::*operation)(), int failureCode)
{
    setLogStage(stage);
    if (loggedInToken(*this) == nullptr) {
        return PAM_IGNORE;
    }
    try {
        if (nestedService_) {
            ((*nestedService_).*operation)();
        }
        return PAM_SUCCESS;
    } catch (const PamCodeException& failure) {
        logCurrentFailure();
        return failure.code();
    } catch (...) {
        logCurrentFailure();
        wrapper_->error(failureText());
        return failureCode;
    }
}

int PamModule::setcred()
{
    return followNested("setcred", &PamService::setcred, PAM_CRED_ERR);
}

int PamModule::openSession()
{
    return followNested("openSession", &PamService::openSession, PAM_SESSION_ERR);
}

int PamModule::closeSession()
{
    return followNested("closeSession", &PamService::closeSession, PAM_SESSION_ERR);
}

} // namespace Pam
