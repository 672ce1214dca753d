// The six entry points libpam calls. Each reaches the handle's module object
// and runs its operation; whatever escapes either answers PAM_IGNORE, so a
// failure of the module itself leaves the decision to the rest of the stack
// and is never taken for a success. Module arguments and flags are not read
// (but chauthtok's flags).
#include <security/pam_modules.h>

#include "PamModule.h"

namespace {

template <typename Operation>
int callModule(pam_handle_t* handle, Operation operation) noexcept
{
    try {
        return operation(Pam::PamModule::get(handle));
    } catch (...) {
        return PAM_IGNORE;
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
