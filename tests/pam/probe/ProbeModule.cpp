// A PAM module of the tests, built from the module's own library. Each entry
// point goes through Pam::PamModule::get, as the real entry points do, and
// runs the operations its arguments name, in order ("pin", "info=some
// text", "hold-token=12345678", ...); each result is left in the PAM
// environment as PROBE_<OPERATION>=<result>, a failure as "error[ <PAM
// code>]: <what>". libpam keeps PAM_AUTHTOK and module data from
// applications, so this is how the tests see the module's side.
// kestrix_probe_state() tells what the process shares between handles, for
// a test that holds the probe loaded.
#include <security/pam_ext.h>
#include <security/pam_modules.h>

#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <cstdio>

#include "PamLogger.h"
#include "PamModule.h"
#include "PamWrapper.h"
#include "core/Logger.h"
#include "core/PamExceptions.h"

namespace {

using Operation = std::function<std::string(Pam::PamModule&, const std::string& argument)>;

std::string address(const void* object)
{
    char text[32];
    std::snprintf(text, sizeof text, "%p", object);
    return text;
}

// Whose logger is the process-wide one.
std::string loggerOwner(const Pam::PamModule& module)
{
    const auto* installed = dynamic_cast<const Pam::PamLogger*>(&Kestrix::logger());
    if (installed == nullptr) {
        return "default";
    }
    return address(installed) + (installed->wrapper() == module.wrapper() ? " own" : " other");
}

// Logs in to the first token present and keeps it in the module object, as
// an authentication leaves the user's token.
std::string holdToken(Pam::PamModule& module, const std::string& pin)
{
    const auto tokens = module.application().tokens();
    if (tokens.empty()) {
        return "no token";
    }
    tokens.front()->loginUser(Utils::SecureString(pin.c_str()));
    module.authDesc() = Pam::AuthDesc{tokens.front(), {}, std::nullopt};
    return tokens.front()->id();
}

// "<token id> <login> local|domain", the account the lookup found.
std::string lookUp(Pam::PamModule& module, bool reuse)
{
    const Pam::AuthDesc& found = module.getAuthDesc(reuse);
    return found.token->id() + " " + found.tokenRecord.login + (found.hostRecord ? " local" : " domain");
}

std::string passwdText(const struct passwd& entry)
{
    return std::string(entry.pw_name) + ":" + std::to_string(entry.pw_uid) + ":" + std::to_string(entry.pw_gid);
}

const std::map<std::string, Operation>& operations()
{
    static const std::map<std::string, Operation> table = {
        // The handle adapter.
        {"pin", [](Pam::PamModule& m, const std::string&) { return std::string(m.wrapper()->pin(false)); }},
        {"old-pin", [](Pam::PamModule& m, const std::string&) { return std::string(m.wrapper()->pin(true)); }},
        {"new-pin", [](Pam::PamModule& m, const std::string&) { return std::string(m.wrapper()->newPin()); }},
        {"forget-pin", [](Pam::PamModule& m, const std::string&) { m.wrapper()->forgetPin(); return std::string(); }},
        {"clear-cache", [](Pam::PamModule& m, const std::string&) { m.wrapper()->clearCache(); return std::string(); }},
        {"token-id", [](Pam::PamModule& m, const std::string&) { return m.wrapper()->tokenId(); }},
        {"user", [](Pam::PamModule& m, const std::string&) { return m.wrapper()->user(); }},
        {"passwd", [](Pam::PamModule& m, const std::string&) { return passwdText(m.wrapper()->passwd()); }},
        {"service", [](Pam::PamModule& m, const std::string&) { return m.wrapper()->service(); }},
        {"desktop", [](Pam::PamModule& m, const std::string&) { return m.wrapper()->desktop(); }},
        {"greeter", [](Pam::PamModule& m, const std::string&) { return std::string(m.wrapper()->isGreeter() ? "yes" : "no"); }},
        {"info", [](Pam::PamModule& m, const std::string& text) { m.wrapper()->info(text); return std::string(); }},
        {"error", [](Pam::PamModule& m, const std::string& text) { m.wrapper()->error(text); return std::string(); }},
        // The installed logger.
        {"log-info", [](Pam::PamModule&, const std::string& text) { Kestrix::logger().logInfo(text); return std::string(); }},
        {"log-error", [](Pam::PamModule&, const std::string& text) { Kestrix::logger().logError(text); return std::string(); }},
        {"log-stage", [](Pam::PamModule&, const std::string& stage) { Pam::setLogStage(stage); return std::string(); }},
        {"log-user", [](Pam::PamModule&, const std::string& user) { Pam::setLogUser(user); return std::string(); }},
        {"logger", [](Pam::PamModule& m, const std::string&) { return loggerOwner(m); }},
        // The module object and what it shares.
        {"module", [](Pam::PamModule& m, const std::string&) { return address(&m); }},
        {"application", [](Pam::PamModule& m, const std::string&) { return address(&m.application()); }},
        {"owns-application", [](Pam::PamModule& m, const std::string&) { return std::string(m.ownsApplication() ? "yes" : "no"); }},
        {"live", [](Pam::PamModule&, const std::string&) { return std::to_string(Pam::PamModule::liveObjects()); }},
        {"hold-token", holdToken},
        // The account lookup.
        {"lookup", [](Pam::PamModule& m, const std::string&) { return lookUp(m, false); }},
        {"lookup-reuse", [](Pam::PamModule& m, const std::string&) { return lookUp(m, true); }},
        {"token-required", [](Pam::PamModule& m, const std::string&) { return std::string(m.tokenRequired() ? "yes" : "no"); }},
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

std::string run(const Operation& operation, Pam::PamModule& module, const std::string& argument)
{
    try {
        return operation(module, argument);
    } catch (const Pam::PamCodeException& e) {
        return "error " + std::to_string(e.code()) + ": " + e.what();
    } catch (const std::exception& e) {
        return std::string("error: ") + e.what();
    }
}

int probe(pam_handle_t* handle, int argc, const char** argv)
{
    try {
        Pam::PamModule& module = Pam::PamModule::get(handle);
        for (int i = 0; i < argc; ++i) {
            const std::string word = argv[i];
            const auto equals = word.find('=');
            const std::string name = word.substr(0, equals);
            const std::string argument = equals == std::string::npos ? std::string() : word.substr(equals + 1);
            const auto found = operations().find(name);
            const std::string result = found == operations().end() ? "error: no such operation"
                                                                   : run(found->second, module, argument);
            pam_putenv(handle, (variableName(name) + "=" + result).c_str());
        }
        return PAM_SUCCESS;
    } catch (...) {
        return PAM_SERVICE_ERR;
    }
}

} // namespace

extern "C" {

// "live <module objects> application <yes|no> logger <pam|default>"
const char* kestrix_probe_state()
{
    static std::string state;
    state = "live " + std::to_string(Pam::PamModule::liveObjects()) + " application " +
            (Kestrix::Application::isCreated() ? "yes" : "no") + " logger " +
            (dynamic_cast<const Pam::PamLogger*>(&Kestrix::logger()) != nullptr ? "pam" : "default");
    return state.c_str();
}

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
