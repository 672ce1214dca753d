// One PAM transaction run as a client: every PAM call is checked against
// the codes it accepts, and the modules' conversation is answered through
// four replaceable handlers.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>

#include <security/pam_appl.h>

#include "utils/SecureString.h"

namespace Pam {

struct ConversationHandlers {
    std::function<void(const char*)> onTextInfo;
    std::function<void(const char*)> onErrorMessage;
    std::function<std::string(const char*)> onPromptEchoOn;
    std::function<Utils::SecureString(const char*)> onPromptEchoOff;
};

class PamClient {
public:
    // An empty user leaves the name to the modules. Throws
    // Pam::PamCodeException when the transaction cannot start.
    PamClient(const std::string& service, const std::string& user, const ConversationHandlers& handlers);
    PamClient(PamClient&& other) noexcept;
    // Meant for a target without a transaction; one it holds is ended first.
    PamClient& operator=(PamClient&& other) noexcept;
    PamClient(const PamClient&) = delete;
    PamClient& operator=(const PamClient&) = delete;
    // Ends the transaction with the last return code.
    ~PamClient();

    void authenticate();
    // PAM_NEW_AUTHTOK_REQD is accepted: see isNewAuthTokRequired.
    void acctMgmt();
    void setCred();
    void openSession();
    void closeSession();
    void chauthtok(int flags);

    bool isNewAuthTokRequired() const noexcept;

    // The transaction's own handle, for the calls this class does not wrap
    // (its PAM environment); null after a move.
    pam_handle_t* handle() const noexcept { return handle_; }

    // Replaces the handlers and registers them with the transaction again;
    // returns pam_set_item's code unchecked.
    int setConversationHandlers(const ConversationHandlers& handlers);

    // The conversation function handed to PAM; its data are the handlers.
    static int conversation(int count, const pam_message** messages, pam_response** responses, void* data);

private:
    PamClient() noexcept;
    void checkResult(int code, std::initializer_list<int> accepted);
    int registerConversation() noexcept;

    pam_handle_t* handle_ = nullptr;
    pam_conv conversation_{};
    ConversationHandlers handlers_;
    int lastResult_ = PAM_SUCCESS;
};

} // namespace Pam
