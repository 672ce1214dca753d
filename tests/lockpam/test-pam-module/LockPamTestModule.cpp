// A PAM module for the lock-screen helper's tests: what pam_unix does not
// do on demand, chosen by module arguments in the service file.
//   messages        auth: one text info and one error message, then success
//   prompt=KIND     auth: one prompt with echo whose text holds a quotation
//                   mark, a backslash, a line feed, Cyrillic or invalid
//                   UTF-8; the answer comes back as a text info
//   user=NAME       auth and account: PAM_USER becomes NAME
//   fail=TEXT       auth: TEXT as an error message, then failure (in the
//                   service file as "[fail=...]" when TEXT has blanks)
//   expired         account: the password must be changed
//   change          password: current, new and retyped password; success
//                   when the two new ones agree and are not empty
#include <security/pam_appl.h>
#include <security/pam_modules.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

std::vector<std::string> arguments(int argc, const char** argv)
{
    return {argv, argv + argc};
}

bool hasFlag(const std::vector<std::string>& args, const std::string& flag)
{
    for (const auto& arg : args) {
        if (arg == flag) {
            return true;
        }
    }
    return false;
}

std::string valueOf(const std::vector<std::string>& args, const std::string& name)
{
    for (const auto& arg : args) {
        if (arg.rfind(name + "=", 0) == 0) {
            return arg.substr(name.size() + 1);
        }
    }
    return {};
}

// Sends the messages in one batch; the answer to the first prompt among
// them when there is one.
int converse(pam_handle_t* handle, const std::vector<std::pair<int, std::string>>& messages, std::string* answer)
{
    const void* item = nullptr;
    if (pam_get_item(handle, PAM_CONV, &item) != PAM_SUCCESS || item == nullptr) {
        return PAM_CONV_ERR;
    }
    const auto* conversation = static_cast<const pam_conv*>(item);
    std::vector<pam_message> records(messages.size());
    std::vector<const pam_message*> pointers;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        records[i].msg_style = messages[i].first;
        records[i].msg = messages[i].second.c_str();
        pointers.push_back(&records[i]);
    }
    pam_response* responses = nullptr;
    const int rc = conversation->conv(static_cast<int>(pointers.size()), pointers.data(), &responses,
                                      conversation->appdata_ptr);
    if (rc != PAM_SUCCESS) {
        return rc;
    }
    for (std::size_t i = 0; responses != nullptr && i < messages.size(); ++i) {
        if (responses[i].resp != nullptr) {
            if (answer != nullptr && answer->empty()) {
                *answer = responses[i].resp;
            }
            std::free(responses[i].resp);
        }
    }
    std::free(responses);
    return PAM_SUCCESS;
}

int prompt(pam_handle_t* handle, int style, const std::string& text, std::string& answer)
{
    return converse(handle, {{style, text}}, &answer);
}

const std::map<std::string, std::string> kPromptTexts = {
    {"quote", "Say \"yes\":"},
    {"backslash", "C:\\path:"},
    {"linefeed", "First line\nSecond line:"},
    {"cyrillic", "\xd0\x9f\xd0\xb0\xd1\x80\xd0\xbe\xd0\xbb\xd1\x8c:"},
    {"invalid", "Bad \xff\xfe text:"},
};

int setUser(pam_handle_t* handle, const std::vector<std::string>& args)
{
    const std::string user = valueOf(args, "user");
    return user.empty() ? PAM_SUCCESS : pam_set_item(handle, PAM_USER, user.c_str());
}

} // namespace

extern "C" {

PAM_EXTERN int pam_sm_authenticate(pam_handle_t* handle, int, int argc, const char** argv)
{
    const auto args = arguments(argc, argv);
    if (hasFlag(args, "messages")) {
        const int rc = converse(handle, {{PAM_TEXT_INFO, "Checking your account"}, {PAM_ERROR_MSG, "Caps Lock is on"}},
                                nullptr);
        if (rc != PAM_SUCCESS) {
            return rc;
        }
    }
    const std::string failure = valueOf(args, "fail");
    if (!failure.empty()) {
        converse(handle, {{PAM_ERROR_MSG, failure}}, nullptr);
        return PAM_AUTH_ERR;
    }
    const std::string kind = valueOf(args, "prompt");
    if (!kind.empty()) {
        std::string answer;
        const int rc = prompt(handle, PAM_PROMPT_ECHO_ON, kPromptTexts.at(kind), answer);
        if (rc != PAM_SUCCESS) {
            return rc;
        }
        const int echoed = converse(handle, {{PAM_TEXT_INFO, "answer: " + answer}}, nullptr);
        if (echoed != PAM_SUCCESS) {
            return echoed;
        }
    }
    return setUser(handle, args);
}

PAM_EXTERN int pam_sm_setcred(pam_handle_t*, int, int, const char**) { return PAM_SUCCESS; }

PAM_EXTERN int pam_sm_acct_mgmt(pam_handle_t* handle, int, int argc, const char** argv)
{
    const auto args = arguments(argc, argv);
    const int rc = setUser(handle, args);
    if (rc != PAM_SUCCESS) {
        return rc;
    }
    return hasFlag(args, "expired") ? PAM_NEW_AUTHTOK_REQD : PAM_SUCCESS;
}

PAM_EXTERN int pam_sm_chauthtok(pam_handle_t* handle, int flags, int argc, const char** argv)
{
    const auto args = arguments(argc, argv);
    if (!hasFlag(args, "change") || (flags & PAM_PRELIM_CHECK) != 0) {
        return PAM_SUCCESS;
    }
    std::string current;
    std::string fresh;
    std::string retyped;
    for (auto [text, answer] : {std::pair{"Current password: ", &current}, std::pair{"New password: ", &fresh},
                                std::pair{"Retype new password: ", &retyped}}) {
        const int rc = prompt(handle, PAM_PROMPT_ECHO_OFF, text, *answer);
        if (rc != PAM_SUCCESS) {
            return rc;
        }
    }
    return !fresh.empty() && fresh == retyped ? PAM_SUCCESS : PAM_AUTHTOK_ERR;
}

} // extern "C"
