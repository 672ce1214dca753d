#include "PasswordChangeFailure.h"

#include <security/pam_modules.h>

#include "ModuleExceptions.h"
#include "core/KestrixException.h"
#include "token/TokenExceptions.h"

namespace Pam {

FailureOutcome classifyPasswordChangeFailure() noexcept
{
    try {
        throw;
    } catch (const Kestrix::TokenUsersDescParseError&) {
        return {PAM_IGNORE, true};
    } catch (const Kestrix::UserUnknown&) {
        return {PAM_IGNORE, false};
    } catch (const Kestrix::MultipleAccountsOnTokens&) {
        return {PAM_USER_UNKNOWN, true};
    } catch (const Kestrix::Pkcs11NotFoundException&) {
        return {PAM_IGNORE, true};
    } catch (const Kestrix::TokenNotPresent&) {
        return {PAM_IGNORE, false};
    } catch (const Kestrix::LocalUsersDescError&) {
        return {PAM_IGNORE, false};
    } catch (const Kestrix::GlobalConfigError&) {
        return {PAM_IGNORE, false};
    } catch (...) {
        // Any other suite exception, the PIN change's and PAM's among them,
        // and anything else: the change did not happen.
        return {PAM_AUTHTOK_ERR, true};
    }
}

} // namespace Pam
