// Temporary until the engine's PKCS#11 layer arrives.
#pragma once
#include "XtengErrors.h"
#include <p11-kit/pkcs11.h>
inline int vd_eng_p11_rv_reason(CK_RV) { return xteng::pkcs11_unknown_error; }
