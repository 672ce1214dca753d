// Inside the module a failing check throws its CK_RV; the entry point turns it
// back into the return value.
#pragma once

#include "pkcs11/Cryptoki.h"

namespace TestToken {

struct Failure {
    CK_RV rv;
};

[[noreturn]] inline void fail(CK_RV rv)
{
    throw Failure{rv};
}

inline void require(bool condition, CK_RV rv)
{
    if (!condition)
        fail(rv);
}

} // namespace TestToken
