// A stand-in for sssd's PAM module, for the module's nested stacks in tests
// where no sssd runs. It talks as sssd does: in certificate mode (argument
// try_cert_auth) an optional "Certificate ... selected" text, the selection
// prompt with echo, then a PIN prompt; otherwise "Password: ". What it
// expects and answers comes from the control file named by control=, one
// key=value a line, read at every call:
//   secret=      the PIN or password it accepts (the last line of a key wins)
//   prompt=      the secret prompt's text, instead of its own
//   entry=       one certificate description a line (several: a list)
//   info=        one text information a line, sent before the prompts
//   acct=        "expired" gives PAM_NEW_AUTHTOK_REQD
//   chauthtok=   "fail" refuses the password change
//   session=     "fail" refuses to open the session
// Its password change asks sssd's current, new and repeated password
// prompts and keeps the new password by adding a secret= line to the
// control file. Its session reads the PAM variable KX_OUTER and sets
// KX_NESTED. What it saw goes, one line each, to the file named by record=.
#include <security/pam_modules.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kCurrentTokenFile = "/run/kestrix/current-token/id";

struct Arguments {
    bool certificate = false;
    std::string control;
    std::string record;
};

Arguments parse(int argc, const char** argv)
{
    Arguments arguments;
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "try_cert_auth") {
            arguments.certificate = true;
        } else if (argument.rfind("control=", 0) == 0) {
            arguments.control = argument.substr(8);
        } else if (argument.rfind("record=", 0) == 0) {
            arguments.record = argument.substr(7);
        }
    }
    return arguments;
}

std::multimap<std::string, std::string> readControl(const std::string& path)
{
    std::multimap<std::string, std::string> control;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const auto equals = line.find('=');
        if (equals != std::string::npos) {
            control.emplace(line.substr(0, equals), line.substr(equals + 1));
        }
    }
    return control;
}

std::string value(const std::multimap<std::string, std::string>& control, const std::string& key,
                  const std::string& fallback = "")
{
    // The last line of the key wins.
    const auto [first, last] = control.equal_range(key);
    return first == last ? fallback : std::prev(last)->second;
}

std::vector<std::string> values(const std::multimap<std::string, std::string>& control, const std::string& key)
{
    std::vector<std::string> result;
    const auto [first, last] = control.equal_range(key);
    for (auto it = first; it != last; ++it) {
        result.push_back(it->second);
    }
    return result;
}

void record(const Arguments& arguments, const std::string& line)
{
    std::ofstream(arguments.record, std::ios::app) << line << '\n';
}

// One message; the answer, or false when the conversation failed.
bool converse(pam_handle_t* handle, int style, const std::string& text, std::string* answer)
{
    const void* item = nullptr;
    if (pam_get_item(handle, PAM_CONV, &item) != PAM_SUCCESS || item == nullptr) {
        return false;
    }
    const auto* conversation = static_cast<const pam_conv*>(item);
    const pam_message message{style, text.c_str()};
    const pam_message* messages[] = {&message};
    pam_response* responses = nullptr;
    if (conversation->conv(1, messages, &responses, conversation->appdata_ptr) != PAM_SUCCESS) {
        return false;
    }
    if (responses != nullptr) {
        if (answer != nullptr && responses[0].resp != nullptr) {
            *answer = responses[0].resp;
        }
        std::free(responses[0].resp);
        std::free(responses);
    }
    return true;
}

// The current-token file as the nested call finds it.
std::string currentTokenFile()
{
    struct stat status {};
    if (::lstat(kCurrentTokenFile, &status) != 0) {
        return "absent";
    }
    if (!S_ISREG(status.st_mode)) {
        return "not a regular file";
    }
    std::ifstream in(kCurrentTokenFile);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

int authenticate(pam_handle_t* handle, int flags, const Arguments& arguments)
{
    const auto control = readControl(arguments.control);
    record(arguments, "authenticate flags=" + std::to_string(flags));
    const char* extensions = std::getenv("GDM_SUPPORTED_PAM_EXTENSIONS");
    record(arguments, std::string("extensions=") + (extensions != nullptr ? extensions : "(unset)"));
    record(arguments, "token file=" + currentTokenFile());
    for (const std::string& text : values(control, "info")) {
        converse(handle, PAM_TEXT_INFO, text, nullptr);
    }
    if (arguments.certificate) {
        const std::vector<std::string> entries = values(control, "entry");
        if (!entries.empty()) {
            std::string prompt = "Please select a certificate:\n";
            for (std::size_t i = 0; i < entries.size(); ++i) {
                prompt += "[" + std::to_string(i + 1) + "]:\n" + entries[i] + "\n";
            }
            std::string selected;
            if (!converse(handle, PAM_PROMPT_ECHO_ON, prompt, &selected)) {
                record(arguments, "selection failed");
                return PAM_AUTH_ERR;
            }
            record(arguments, "selected=" + selected);
        }
    }
    const std::string prompt = value(control, "prompt", arguments.certificate ? "PIN for token: " : "Password: ");
    std::string secret;
    if (!converse(handle, PAM_PROMPT_ECHO_OFF, prompt, &secret)) {
        record(arguments, "secret prompt failed");
        return PAM_AUTH_ERR;
    }
    record(arguments, "secret=" + secret);
    record(arguments, "token file=" + currentTokenFile());
    return secret == value(control, "secret") ? PAM_SUCCESS : PAM_AUTH_ERR;
}

} // namespace

extern "C" {

PAM_EXTERN int pam_sm_authenticate(pam_handle_t* handle, int flags, int argc, const char** argv)
{
    return authenticate(handle, flags, parse(argc, argv));
}

PAM_EXTERN int pam_sm_acct_mgmt(pam_handle_t*, int flags, int argc, const char** argv)
{
    const Arguments arguments = parse(argc, argv);
    record(arguments, "acct_mgmt flags=" + std::to_string(flags));
    return value(readControl(arguments.control), "acct") == "expired" ? PAM_NEW_AUTHTOK_REQD : PAM_SUCCESS;
}

PAM_EXTERN int pam_sm_chauthtok(pam_handle_t* handle, int flags, int argc, const char** argv)
{
    const Arguments arguments = parse(argc, argv);
    record(arguments, "chauthtok flags=" + std::to_string(flags));
    if ((flags & PAM_PRELIM_CHECK) != 0) {
        return PAM_SUCCESS;
    }
    const auto control = readControl(arguments.control);
    std::string current;
    std::string fresh;
    std::string repeated;
    if (!converse(handle, PAM_PROMPT_ECHO_OFF, "Current Password: ", &current) ||
        !converse(handle, PAM_PROMPT_ECHO_OFF, "New Password: ", &fresh) ||
        !converse(handle, PAM_PROMPT_ECHO_OFF, "Reenter new Password: ", &repeated)) {
        record(arguments, "password prompt failed");
        return PAM_AUTHTOK_ERR;
    }
    const bool currentRight = current == value(control, "secret");
    record(arguments, std::string("current ") + (currentRight ? "right" : "wrong") +
                          (fresh == repeated ? ", new repeated" : ", new not repeated"));
    if (!currentRight || fresh != repeated || fresh.empty() || value(control, "chauthtok") == "fail") {
        return PAM_AUTHTOK_ERR;
    }
    std::ofstream(arguments.control, std::ios::app) << "secret=" << fresh << '\n';
    return PAM_SUCCESS;
}

PAM_EXTERN int pam_sm_setcred(pam_handle_t*, int flags, int argc, const char** argv)
{
    record(parse(argc, argv), "setcred flags=" + std::to_string(flags));
    return PAM_SUCCESS;
}

PAM_EXTERN int pam_sm_open_session(pam_handle_t* handle, int flags, int argc, const char** argv)
{
    const Arguments arguments = parse(argc, argv);
    const char* outer = pam_getenv(handle, "KX_OUTER");
    record(arguments, "open_session flags=" + std::to_string(flags) +
                          " KX_OUTER=" + (outer != nullptr ? outer : "(unset)"));
    if (value(readControl(arguments.control), "session") == "fail") {
        return PAM_SESSION_ERR;
    }
    return pam_putenv(handle, "KX_NESTED=from-sss");
}

PAM_EXTERN int pam_sm_close_session(pam_handle_t*, int flags, int argc, const char** argv)
{
    record(parse(argc, argv), "close_session flags=" + std::to_string(flags));
    return PAM_SUCCESS;
}

} // extern "C"
