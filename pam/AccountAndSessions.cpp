// Account management, credentials and sessions after the authentication.
// All of them work on what the authentication left: without a logged-in
// token they leave the decision to the rest of the stack, and no failure of
// theirs is ever taken for a success.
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

namespace Pam {

namespace {

constexpr const char* kChangeDefaultPin = "You should change the default PIN-code";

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
    Kestrix::Token* token = loggedInToken(*this);
    if (token == nullptr) {
        return PAM_IGNORE;
    }
    try {
        if (nestedService_ && nestedService_->acctMgmt() == PAM_NEW_AUTHTOK_REQD) {
            return PAM_NEW_AUTHTOK_REQD;
        }
        if (token->isDefaultUserPin()) {
            wrapper_->info(Kestrix::tr(kChangeDefaultPin));
            return PAM_NEW_AUTHTOK_REQD;
        }
        return PAM_SUCCESS;
    } catch (const PamCodeException& failure) {
        logCurrentFailure();
        return failure.code();
    } catch (const Kestrix::KestrixException&) {
        logCurrentFailure();
        wrapper_->error(failureText());
        return PAM_IGNORE;
    } catch (...) {
        logCurrentFailure();
        return PAM_IGNORE;
    }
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
