/*
 * Runs a PAM transaction from pam_start to pam_end and answers the modules' questions on the way.
 * The constructor gives PAM a pointer to this object's handlers. Each later step passes its code
 * through checkResult, which stores it in lastResult_ and throws when the step does not accept it.
 * While a step runs, PAM may call back into conversation(), which turns each message into one
 * handler call and one reply. The stored code answers isNewAuthTokRequired() and is given to
 * pam_end.
 */
#include "core/PamClient.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include "core/PamExceptions.h"

namespace Pam {

namespace {

// PAM releases replies with free(), so the copy has to come from malloc, as strdup's does.
char* copyAnswer(const char* answer)
{
    char* copy = ::strdup(answer);
    if (copy == nullptr) {
        throw std::bad_alloc();
    }
    return copy;
}

// Gives a heap copy that passes to PAM, or null for a message that needs no reply. An unset
// handler throws std::bad_function_call when called, which conversation() reports as PAM_CONV_ERR.
char* answer(ConversationHandlers& handlers, const pam_message& message)
{
    switch (message.msg_style) {
    case PAM_PROMPT_ECHO_OFF: {
        // The secure answer is wiped when it goes out of scope here.
        const Utils::SecureString secret = handlers.onPromptEchoOff(message.msg);
        return copyAnswer(secret.c_str());
    }
    case PAM_PROMPT_ECHO_ON:
        return copyAnswer(handlers.onPromptEchoOn(message.msg).c_str());
    case PAM_ERROR_MSG:
        handlers.onErrorMessage(message.msg);
        return nullptr;
    case PAM_TEXT_INFO:
        handlers.onTextInfo(message.msg);
        return nullptr;
    default:
        throw std::runtime_error("Unknown msg_style");
    }
}

// Answers given before a later message failed may be PINs or passwords:
// they are overwritten before their memory goes back to the heap.
void discardResponses(pam_response* responses, int count) noexcept
{
    // Unanswered records are still zero from calloc, so the whole array can be walked: if the
    // second of three prompts fails, only the first has text to wipe.
    for (int i = 0; i < count; ++i) {
        if (char* text = responses[i].resp) {
            ::explicit_bzero(text, std::strlen(text));
            std::free(text);
        }
    }
    std::free(responses);
}

} // namespace

PamClient::PamClient() noexcept = default;

PamClient::PamClient(const std::string& service, const std::string& user, const ConversationHandlers& handlers)
    : handlers_(handlers)
{
    // The data pointer aims into this object, so a move has to register the new address.
    conversation_ = {&PamClient::conversation, &handlers_};
    const int code = pam_start(service.c_str(), user.empty() ? nullptr : user.c_str(), &conversation_, &handle_);
    lastResult_ = code;
    if (code != PAM_SUCCESS) {
        // pam_start has freed whatever it had made; there is nothing to end.
        handle_ = nullptr;
        throw PamCodeException(code, nullptr);
    }
}

// Delegating first gives a null handle, so the assignment finds no transaction to end.
PamClient::PamClient(PamClient&& other) noexcept : PamClient()
{
    *this = std::move(other);
}

PamClient& PamClient::operator=(PamClient&& other) noexcept
{
    if (this == &other) {
        return *this;
    }
    if (handle_ != nullptr) {
        // Not meant to happen; a transaction must not be lost unended.
        pam_end(handle_, lastResult_);
    }
    // The source's handle becomes null, so its destructor cannot end the same transaction a second
    // time.
    handle_ = std::exchange(other.handle_, nullptr);
    handlers_.onTextInfo = std::exchange(other.handlers_.onTextInfo, nullptr);
    handlers_.onErrorMessage = std::exchange(other.handlers_.onErrorMessage, nullptr);
    handlers_.onPromptEchoOn = std::exchange(other.handlers_.onPromptEchoOn, nullptr);
    handlers_.onPromptEchoOff = std::exchange(other.handlers_.onPromptEchoOff, nullptr);
    lastResult_ = other.lastResult_;
    if (handle_ != nullptr) {
        // PAM still points at the source's handlers.
        registerConversation();
    }
    return *this;
}

PamClient::~PamClient()
{
    if (handle_ != nullptr) {
        pam_end(handle_, lastResult_);
    }
}

int PamClient::registerConversation() noexcept
{
    conversation_ = {&PamClient::conversation, &handlers_};
    return pam_set_item(handle_, PAM_CONV, &conversation_);
}

int PamClient::setConversationHandlers(const ConversationHandlers& handlers)
{
    handlers_ = handlers;
    return registerConversation();
}

void PamClient::checkResult(int code, std::initializer_list<int> accepted)
{
    // Stored before the check, so pam_end also learns of a code that makes this throw.
    lastResult_ = code;
    for (const int good : accepted) {
        if (code == good) {
            return;
        }
    }
    throw PamCodeException(code, handle_);
}

void PamClient::authenticate() { checkResult(pam_authenticate(handle_, 0), {PAM_SUCCESS}); }

void PamClient::acctMgmt() { checkResult(pam_acct_mgmt(handle_, 0), {PAM_SUCCESS, PAM_NEW_AUTHTOK_REQD}); }

void PamClient::setCred() { checkResult(pam_setcred(handle_, 0), {PAM_SUCCESS}); }

void PamClient::openSession() { checkResult(pam_open_session(handle_, 0), {PAM_SUCCESS}); }

void PamClient::closeSession() { checkResult(pam_close_session(handle_, 0), {PAM_SUCCESS}); }

void PamClient::chauthtok(int flags) { checkResult(pam_chauthtok(handle_, flags), {PAM_SUCCESS}); }

// Tells only of the latest checked call: true after acctMgmt() met an expired password, false
// again once chauthtok() succeeds. Ask between the two.
bool PamClient::isNewAuthTokRequired() const noexcept { return lastResult_ == PAM_NEW_AUTHTOK_REQD; }

int PamClient::conversation(int count, const pam_message** messages, pam_response** responses, void* data)
{
    if (responses == nullptr) {
        return PAM_CONV_ERR;
    }
    *responses = nullptr;
    // Zero messages are accepted even with a null array; the loop below then never reads it.
    if (count < 0 || (count > 0 && messages == nullptr) || data == nullptr) {
        return PAM_CONV_ERR;
    }
    // One record at least: calloc(0) may give null, which is no failure.
    auto* replies = static_cast<pam_response*>(std::calloc(count > 0 ? count : 1, sizeof(pam_response)));
    if (replies == nullptr) {
        return PAM_CONV_ERR;
    }
    auto& handlers = *static_cast<ConversationHandlers*>(data);
    // No exception may unwind through PAM's C code, so a handler's failure becomes a return code
    // and the caller's response pointer stays null.
    try {
        for (int i = 0; i < count; ++i) {
            replies[i].resp_retcode = 0;
            replies[i].resp = answer(handlers, *messages[i]);
        }
    } catch (...) {
        discardResponses(replies, count);
        return PAM_CONV_ERR;
    }
    *responses = replies;
    return PAM_SUCCESS;
}

} // namespace Pam
