// The fault cases of the fail-closed tables: a function of the test token
// module, the value it returns instead of working, and the result of an
// account that also takes the password.
#pragma once

#include <string>

#include "pkcs11/Cryptoki.h"

namespace AuthTest {

// Every fault of the test token on this road refuses: the account that
// needs the token with PAM_SERVICE_ERR, the one that also takes the
// password with the failure table's row, so PAM_IGNORE only where the row
// says so.
struct FaultCase {
    std::string name;
    std::string function;
    CK_RV rv;
    const char* certAndPassResult;
};

} // namespace AuthTest
