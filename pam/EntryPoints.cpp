// The six entry points libpam calls. Each reaches the handle's module object
// and runs its operation. Whatever escapes either (the module object that
// cannot be built among it) answers PAM_SERVICE_ERR, which the suite's
// stacks end on: a module that cannot run cannot tell whether the account
// may do without the token. Module arguments and flags are not read (but
// chauthtok's flags).
#include <syslog.h>

#include <exception>

#include <security/pam_ext.h>
#include <security/pam_modules.h>

#include "PamModule.h"

namespace {

// Straight to the system log: the module's own logger may be what failed.
void logEscaped(pam_handle_t* handle) noexcept
{
    const char* what = "an unknown error";
    try {
        throw;
    } catch (const std::exception& error) {
        what = error.what();
    } catch (...) {
    }
    pam_syslog(handle, LOG_ERR, "pam_kestrix cannot run (%s): PAM_SERVICE_ERR", what);
}

template <typename Operation>
int callModule(pam_handle_t* handle, Operation operation) noexcept
{
    try {
        return operation(Pam::PamModule::get(handle));
    } catch (...) {
        logEscaped(handle);
        return PAM_SERVICE_ERR;
    }
}

} // namespace

extern "C" {

PAM_EXTERN int pam_sm_authenticate(pam_handle_t* handle, int, int, const char**)
{
    return callModule(handle, [](Pam::PamModule& module) { return module.authenticate(); });
}

PAM_EXTERN int pam_sm_setcred(pam_handle_t* handle, int, int, const char**)
{
    return callModule(handle, [](Pam::PamModule& module) { return module.setcred(); });
}

PAM_EXTERN int pam_sm_acct_mgmt(pam_handle_t* handle, int, int, const char**)
{
    return callModule(handle, [](Pam::PamModule& module) { return module.acctMgmt(); });
}

PAM_EXTERN int pam_sm_open_session(pam_handle_t* handle, int, int, const char**)
{
    return callModule(handle, [](Pam::PamModule& module) { return module.openSession(); });
}

PAM_EXTERN int pam_sm_close_session(pam_handle_t* handle, int, int, const char**)
{
    return callModule(handle, [](Pam::PamModule& module) { return module.closeSession(); });
}

PAM_EXTERN int pam_sm_chauthtok(pam_handle_t* handle, int flags, int, const char**)
{
    return callModule(handle, [flags](Pam::PamModule& module) { return module.chauthtok(flags); });
}

} // extern "C"
