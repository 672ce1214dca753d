// The PKCS#11 types and standard constants, taken from p11-kit's header.
#pragma once

#include <p11-kit/pkcs11.h>

// p11-kit 0.24 carries a draft value for this code; the standard (and every
// module we talk to) uses 0x1B8.
#undef CKR_PIN_TOO_WEAK
#define CKR_PIN_TOO_WEAK (0x1b8UL)
