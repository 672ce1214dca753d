/*
 * Carries the common part of a nested PAM transaction: it builds the client, forwards the outer
 * entry points to it and renews the strong password. start must run before anything that reaches
 * client_, which is empty until then. Prompts are answered by the handlers installed at that
 * moment, so secrets are supplied by swapping in another handler set before the client call that
 * needs them. The account check's result is kept, and the password change takes its flag from it.
 */
#include "PamService.h"

#include <security/pam_appl.h>

#include <utility>

#include "utils/ExitGuards.h"
#include "ModuleLog.h"
#include "PamEnv.h"
#include "core/PamPrompts.h"
#include "token/StrongPassword.h"
#include "token/Translation.h"
#include "utils/Password.h"

namespace Pam {

namespace {

// The greeters recognise these three texts.
constexpr const char* kRenewalStarted = "Strong password regeneration started";
constexpr const char* kRenewalFinished = "Strong password regeneration finished";
constexpr const char* kRenewalFailed = "Strong password regeneration failed";
constexpr std::size_t kStrongPasswordLength = 72;

} // namespace

PamService::PamService(std::shared_ptr<PamWrapper> wrapper, const AuthDesc& authDesc)
    : wrapper_(std::move(wrapper)), authDesc_(authDesc)
{
}

PamService::~PamService() = default;

void PamService::start(const std::string& service, const ConversationHandlers& handlers)
{
    handlers_ = handlers;
    // Built in place: the nested handle keeps the address of the client's
    // handlers.
    client_.emplace(service, wrapper_->user(), handlers_);
}

void PamService::answerSecretPrompts(std::function<Utils::SecureString(const char*)> answer)
{
    // Works on a copy, so handlers_ keeps the starting set and each call replaces the handler of
    // the one before.
    ConversationHandlers replaced = handlers_;
    replaced.onPromptEchoOff = std::move(answer);
    client_->setConversationHandlers(replaced);
}

void PamService::setcred()
{
    client_->setCred();
}

void PamService::openSession()
{
    // Outward first, so the session modules can read the outer variables; the way back runs only
    // if the session opened.
    copyPamEnv(wrapper_->handle(), client_->handle());
    client_->openSession();
    copyPamEnv(client_->handle(), wrapper_->handle());
}

void PamService::closeSession()
{
    client_->closeSession();
}

int PamService::chauthtok(int flags)
{
    if ((flags & PAM_PRELIM_CHECK) != 0) {
        return PAM_SUCCESS;
    }
    try {
        const bool greeter = wrapper_->isGreeter();
        logInfo(kRenewalStarted);
        if (greeter) {
            wrapper_->info(Kestrix::tr(kRenewalStarted));
        }
        Kestrix::Token& token = *authDesc_.token;
        const Kestrix::Token::ObjectId& objectId = authDesc_.tokenRecord.objectId;
        const Utils::SecureString oldPassword = Kestrix::getStrongPassword(token, objectId);
        const Utils::SecureString newPassword = Utils::generatePassword(kStrongPasswordLength);
        // The token changes first. If this write throws, the guard below does not exist yet and no
        // restore is tried.
        token.writeStrongPassword(newPassword, objectId);
        // The nested stack still knows the old one until its change is done.
        const Utils::OnFailure restoreOldPassword(
            [&token, &objectId, &oldPassword] { token.writeStrongPassword(oldPassword, objectId); });
        // Both passwords are captured by value because the handler stays installed after this
        // call's locals are gone.
        answerSecretPrompts([oldPassword, newPassword](const char* prompt) {
            return isCurrentPasswordPrompt(prompt) ? oldPassword : newPassword;
        });
        // The nested change makes both of its own passes.
        client_->chauthtok(isNewAuthTokRequired() ? PAM_CHANGE_EXPIRED_AUTHTOK : 0);
        if (greeter) {
            wrapper_->info(Kestrix::tr(kRenewalFinished));
        }
        logInfo(kRenewalFinished);
        return PAM_SUCCESS;
    } catch (...) {
        // The guard lives inside the try block, so it has already run when this is reported.
        logError(kRenewalFailed);
        wrapper_->error(Kestrix::tr(kRenewalFailed));
        throw;
    }
}

int PamService::acctMgmt()
{
    if (!newAuthTokRequired_) {
        client_->acctMgmt();
        newAuthTokRequired_ = client_->isNewAuthTokRequired();
    }
    return *newAuthTokRequired_ ? PAM_NEW_AUTHTOK_REQD : PAM_SUCCESS;
}

bool PamService::isNewAuthTokRequired()
{
    // A virtual call, so a derived class's error conversion applies here too.
    if (!newAuthTokRequired_) {
        acctMgmt();
    }
    return *newAuthTokRequired_;
}

} // namespace Pam
