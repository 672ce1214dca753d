// The tests' side of a PAM transaction: raw libpam (under pam_wrapper) with
// a scripted conversation that records what the modules said, and the PAM
// environment in which the probe module leaves its results.
#pragma once

#include <security/pam_appl.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// Lets a test play the application's part in libpam. A Conversation answers the modules' prompts
// from a scripted list and sorts what they say by message style, while a PamTransaction holds the
// handle from pam_start to pam_end. The transaction's pam_conv carries a plain pointer to the
// Conversation, so the Conversation must be declared first and outlive the transaction. The result
// of the latest PAM operation is kept and handed to pam_end.
class Conversation {
public:
    explicit Conversation(std::vector<std::optional<std::string>> scripted = {}) : answers(std::move(scripted)) {}

    // Answers to prompts in order; an empty one is an answer that is not
    // there (what a client that gave up sends).
    std::vector<std::optional<std::string>> answers;
    // A client that cannot show information and error messages.
    bool refuseMessages = false;

    std::vector<std::string> secretPrompts;
    std::vector<std::string> echoedPrompts;
    std::vector<std::string> information;
    std::vector<std::string> errors;

    // The struct holds this object's address: a copy or a moved-to Conversation would not receive
    // the prompts, the original still would.
    pam_conv conv() { return {&Conversation::converse, this}; }

private:
    static int converse(int count, const pam_message** messages, pam_response** responses, void* data)
    {
        auto& self = *static_cast<Conversation*>(data);
        // libpam frees the array and the answers with free(), hence calloc and strdup instead of
        // new. Zeroed entries also give each message without an answer a null resp.
        auto* replies = static_cast<pam_response*>(std::calloc(static_cast<std::size_t>(count), sizeof(pam_response)));
        if (replies == nullptr) {
            return PAM_BUF_ERR;
        }
        for (int i = 0; i < count; ++i) {
            const pam_message& message = *messages[i];
            switch (message.msg_style) {
            case PAM_PROMPT_ECHO_OFF:
            case PAM_PROMPT_ECHO_ON:
                (message.msg_style == PAM_PROMPT_ECHO_OFF ? self.secretPrompts : self.echoedPrompts)
                    .emplace_back(message.msg);
                // A missing answer is used up like a given one: with {nullopt, "1111"} the first
                // prompt gets null and the second gets "1111". Once the list has run out, further
                // prompts get null too, and the call still returns PAM_SUCCESS.
                if (!self.answers.empty()) {
                    if (self.answers.front()) {
                        replies[i].resp = ::strdup(self.answers.front()->c_str());
                    }
                    self.answers.erase(self.answers.begin());
                }
                break;
            case PAM_TEXT_INFO:
            case PAM_ERROR_MSG:
                if (self.refuseMessages) {
                    std::free(replies);
                    return PAM_CONV_ERR;
                }
                (message.msg_style == PAM_TEXT_INFO ? self.information : self.errors).emplace_back(message.msg);
                break;
            default:
                break;
            }
        }
        *responses = replies;
        return PAM_SUCCESS;
    }
};

class PamTransaction {
public:
    PamTransaction(const std::string& service, const std::string& user, Conversation& conversation)
        : conv_(conversation.conv())
    {
        // A null user tells libpam that the name is not known yet, which an empty string would
        // not.
        const int code = pam_start(service.c_str(), user.empty() ? nullptr : user.c_str(), &conv_, &handle_);
        if (code != PAM_SUCCESS) {
            throw std::runtime_error("pam_start " + service + ": " + std::to_string(code));
        }
    }
    // A copy would own the same handle and end it a second time.
    PamTransaction(const PamTransaction&) = delete;
    PamTransaction& operator=(const PamTransaction&) = delete;
    ~PamTransaction() { end(); }

    int authenticate(int flags = 0) { return last_ = pam_authenticate(handle_, flags); }
    int acctMgmt() { return last_ = pam_acct_mgmt(handle_, 0); }
    int setcred() { return last_ = pam_setcred(handle_, PAM_ESTABLISH_CRED); }
    int openSession() { return last_ = pam_open_session(handle_, 0); }
    int closeSession() { return last_ = pam_close_session(handle_, 0); }
    int chauthtok(int flags = 0) { return last_ = pam_chauthtok(handle_, flags); }

    std::optional<std::string> env(const std::string& name) const
    {
        // The value belongs to the handle, so it is copied and outlives end(). An unset variable
        // gives nullopt, one set to nothing gives an empty string.
        const char* value = pam_getenv(handle_, name.c_str());
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    }
    void putenv(const std::string& assignment) { pam_putenv(handle_, assignment.c_str()); }

    std::string user() const
    {
        const void* name = nullptr;
        return pam_get_item(handle_, PAM_USER, &name) == PAM_SUCCESS && name != nullptr
                   ? static_cast<const char*>(name)
                   : "";
    }

    // Ends the transaction now, which runs the modules' cleanups.
    void end()
    {
        // Clearing the handle lets a test call end() itself and the destructor call it again. The
        // modules' cleanups receive last_ as the final status.
        if (handle_ != nullptr) {
            pam_end(handle_, last_);
            handle_ = nullptr;
        }
    }

private:
    pam_conv conv_;
    pam_handle_t* handle_ = nullptr;
    int last_ = PAM_SUCCESS;
};
