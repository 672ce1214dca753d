// A nested PAM transaction that the module runs inside its own call and in
// which it plays the user: it answers the nested stack's prompts with the
// secret it holds and passes the nested stack's messages on to the real
// conversation. One object serves the later entry points of the outer
// transaction too; destroying it ends the nested transaction.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "AuthDesc.h"
#include "PamWrapper.h"
#include "core/PamClient.h"

namespace Pam {

class PamService {
public:
    PamService(const PamService&) = delete;
    PamService& operator=(const PamService&) = delete;
    virtual ~PamService();

    virtual void authenticate() = 0;
    virtual void setcred();
    // The nested session sees the outer PAM environment, and the outer
    // handle gets what the nested session set.
    virtual void openSession();
    virtual void closeSession();
    // The strong password renewed on the token and in the nested stack
    // together; the prelim phase does nothing. PAM_SUCCESS, or throws with
    // the token's old password back in place.
    virtual int chauthtok(int flags);
    // PAM_SUCCESS or PAM_NEW_AUTHTOK_REQD; the nested account check runs on
    // the first call only, later calls give its answer again.
    virtual int acctMgmt();

    bool isNewAuthTokRequired();

protected:
    // Copies both; the derived constructor starts the transaction.
    PamService(std::shared_ptr<PamWrapper> wrapper, const AuthDesc& authDesc);

    // Throws Pam::PamCodeException when the nested stack cannot start.
    void start(const std::string& service, const ConversationHandlers& handlers);
    // The constructor's handlers with the prompt without echo replaced; the
    // set stays installed.
    void answerSecretPrompts(std::function<Utils::SecureString(const char*)> answer);

    PamClient& client() { return *client_; }
    PamWrapper& wrapper() const { return *wrapper_; }
    const AuthDesc& authDesc() const { return authDesc_; }

private:
    std::optional<bool> newAuthTokRequired_;
    std::shared_ptr<PamWrapper> wrapper_;
    AuthDesc authDesc_;
    ConversationHandlers handlers_;
    std::optional<PamClient> client_;
};

} // namespace Pam
