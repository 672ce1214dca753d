// The engine's error library ERR_XTENG: its reasons, raising, the string
// tables, and the reasons that stand for the GOST primitives' statuses.
#pragma once

#include "base/XtengReasons.h"

#include <openssl/err.h>

namespace xteng {

enum Reason : int {
#define VD_ENG_REASON_ENUMERATOR(name, code) name = code,
    VD_ENG_XTENG_REASONS(VD_ENG_REASON_ENUMERATOR)
#undef VD_ENG_REASON_ENUMERATOR
};

} // namespace xteng

// Raises one error of the engine's library. The function number is not kept
// in OpenSSL 3 error codes; file and line are the record's debug data.
void ERR_XTENG_error(int function, int reason, const char* file, int line);

// The library code, obtained once per process.
int ERR_XTENG_library();
// Registers the string tables (once until unloaded); always 1.
int ERR_load_XTENG_strings();
void ERR_unload_XTENG_strings();

// The reason for a failure status of the GOST primitives library.
int vd_eng_crypt_reason(int status);

#define XTENG_RAISE(reason) ERR_XTENG_error(0, (reason), OPENSSL_FILE, OPENSSL_LINE)
#define XTENG_RAISE_STATUS(status) XTENG_RAISE(vd_eng_crypt_reason(status))
