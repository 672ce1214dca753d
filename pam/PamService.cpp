#include "PamService.h"

#include <security/pam_appl.h>

#include <utility>

namespace Pam {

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
    ConversationHandlers replaced = handlers_;
    replaced.onPromptEchoOff = std::move(answer);
    client_->setConversationHandlers(replaced);
}

void PamService::setcred()
{
    client_->setCred();
}

void PamService::closeSession()
{
    client_->closeSession();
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
    if (!newAuthTokRequired_) {
        acctMgmt();
    }
    return *newAuthTokRequired_;
}

} // namespace Pam
