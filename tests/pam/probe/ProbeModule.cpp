// A PAM module of the tests, built from the module's own library. Each entry
// point takes the adapter of the handle and runs the operations its
// arguments name, in order ("pin", "info=some text", ...); each result is
// left in the PAM environment as PROBE_<OPERATION>=<result>, a failure as
// "error[ <PAM code>]: <what>". libpam keeps PAM_AUTHTOK and module data
// from applications, so this is how the tests see the module's side.
#include <security/pam_ext.h>
#include <security/pam_modules.h>

#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "PamWrapper.h"
#include "core/Logger.h"
#include "core/PamExceptions.h"

namespace {

using Operation = std::function<std::string(Pam::PamWrapper&, const std::string& argument)>;

std::string passwdText(const struct passwd& entry)
{
    return std::string(entry.pw_name) + ":" + std::to_string(entry.pw_uid) + ":" + std::to_string(entry.pw_gid);
}

const std::map<std::string, Operation>& operations()
{
    static const std::map<std::string, Operation> table = {
        {"pin", [](Pam::PamWrapper& w, const std::string&) { return std::string(w.pin(false)); }},
        {"old-pin", [](Pam::PamWrapper& w, const std::string&) { return std::string(w.pin(true)); }},
        {"new-pin", [](Pam::PamWrapper& w, const std::string&) { return std::string(w.newPin()); }},
        {"forget-pin", [](Pam::PamWrapper& w, const std::string&) { w.forgetPin(); return std::string(); }},
        {"clear-cache", [](Pam::PamWrapper& w, const std::string&) { w.clearCache(); return std::string(); }},
        {"token-id", [](Pam::PamWrapper& w, const std::string&) { return w.tokenId(); }},
        {"user", [](Pam::PamWrapper& w, const std::string&) { return w.user(); }},
        {"passwd", [](Pam::PamWrapper& w, const std::string&) { return passwdText(w.passwd()); }},
        {"service", [](Pam::PamWrapper& w, const std::string&) { return w.service(); }},
        {"desktop", [](Pam::PamWrapper& w, const std::string&) { return w.desktop(); }},
        {"greeter", [](Pam::PamWrapper& w, const std::string&) { return std::string(w.isGreeter() ? "yes" : "no"); }},
        {"info", [](Pam::PamWrapper& w, const std::string& text) { w.info(text); return std::string(); }},
        {"error", [](Pam::PamWrapper& w, const std::string& text) { w.error(text); return std::string(); }},
        {"log-info", [](Pam::PamWrapper&, const std::string& text) { Kestrix::logger().logInfo(text); return std::string(); }},
        {"log-error", [](Pam::PamWrapper&, const std::string& text) { Kestrix::logger().logError(text); return std::string(); }},
    };
    return table;
}

std::string variableName(const std::string& operation)
{
    std::string name = "PROBE_";
    for (const char c : operation) {
        name += c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return name;
}

std::string run(const Operation& operation, Pam::PamWrapper& wrapper, const std::string& argument)
{
    try {
        return operation(wrapper, argument);
    } catch (const Pam::PamCodeException& e) {
        return "error " + std::to_string(e.code()) + ": " + e.what();
    } catch (const std::exception& e) {
        return std::string("error: ") + e.what();
    }
}

int probe(pam_handle_t* handle, int argc, const char** argv)
{
    try {
        const std::shared_ptr<Pam::PamWrapper> wrapper = Pam::makePamWrapper(handle);
        for (int i = 0; i < argc; ++i) {
            const std::string word = argv[i];
            const auto equals = word.find('=');
            const std::string name = word.substr(0, equals);
            const std::string argument = equals == std::string::npos ? std::string() : word.substr(equals + 1);
            const auto found = operations().find(name);
            const std::string result = found == operations().end() ? "error: no such operation"
                                                                   : run(found->second, *wrapper, argument);
            pam_putenv(handle, (variableName(name) + "=" + result).c_str());
        }
        return PAM_SUCCESS;
    } catch (...) {
        return PAM_SERVICE_ERR;
    }
}

} // namespace

extern "C" {

PAM_EXTERN int pam_sm_authenticate(pam_handle_t* handle, int, int argc, const char** argv)
{
    return probe(handle, argc, argv);
}

PAM_EXTERN int pam_sm_setcred(pam_handle_t* handle, int, int argc, const char** argv)
{
    return probe(handle, argc, argv);
}

PAM_EXTERN int pam_sm_acct_mgmt(pam_handle_t* handle, int, int argc, const char** argv)
{
    return probe(handle, argc, argv);
}

PAM_EXTERN int pam_sm_open_session(pam_handle_t* handle, int, int argc, const char** argv)
{
    return probe(handle, argc, argv);
}

PAM_EXTERN int pam_sm_close_session(pam_handle_t* handle, int, int argc, const char** argv)
{
    return probe(handle, argc, argv);
}

PAM_EXTERN int pam_sm_chauthtok(pam_handle_t* handle, int, int argc, const char** argv)
{
    return probe(handle, argc, argv);
}

} // extern "C"
