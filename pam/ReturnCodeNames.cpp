/*
 * Looks a PAM return code up by its position in a fixed table, so an entry's index must equal the
 * code's numeric value.
 */
#include "ReturnCodeNames.h"

#include <array>

namespace Pam {

namespace {

// In the order of their values, 0 to 31.
constexpr std::array<const char*, 32> kNames = {
    "PAM_SUCCESS",           "PAM_OPEN_ERR",         "PAM_SYMBOL_ERR",
    "PAM_SERVICE_ERR",       "PAM_SYSTEM_ERR",       "PAM_BUF_ERR",
    "PAM_PERM_DENIED",       "PAM_AUTH_ERR",         "PAM_CRED_INSUFFICIENT",
    "PAM_AUTHINFO_UNAVAIL",  "PAM_USER_UNKNOWN",     "PAM_MAXTRIES",
    "PAM_NEW_AUTHTOK_REQD",  "PAM_ACCT_EXPIRED",     "PAM_SESSION_ERR",
    "PAM_CRED_UNAVAIL",      "PAM_CRED_EXPIRED",     "PAM_CRED_ERR",
    "PAM_NO_MODULE_DATA",    "PAM_CONV_ERR",         "PAM_AUTHTOK_ERR",
    "PAM_AUTHTOK_RECOVERY_ERR", "PAM_AUTHTOK_LOCK_BUSY", "PAM_AUTHTOK_DISABLE_AGING",
    "PAM_TRY_AGAIN",         "PAM_IGNORE",           "PAM_ABORT",
    "PAM_AUTHTOK_EXPIRED",   "PAM_MODULE_UNKNOWN",   "PAM_BAD_ITEM",
    "PAM_CONV_AGAIN",        "PAM_INCOMPLETE",
};

} // namespace

std::string returnCodeName(int code)
{
    // Both bounds guard the index: 31 still yields "PAM_INCOMPLETE", while 32 and -1 fall through
    // to their decimal text.
    if (code >= 0 && static_cast<std::size_t>(code) < kNames.size()) {
        return kNames[static_cast<std::size_t>(code)];
    }
    return std::to_string(code);
}

} // namespace Pam
