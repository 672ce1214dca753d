/*
 * Raises the engine's errors, registers their texts, and translates the primitives library's
 * statuses into reasons. One library number, obtained on first use, ties raised codes to
 * registered texts. Loading and unloading switch on a shared flag without a lock, so they belong
 * in single-threaded setup and teardown.
 */
#include "base/XtengErrors.h"

#include "vd_crypt.h"

namespace {

// The text of each reason is its own name turned into a string. The table must stay writable,
// because ERR_load_strings puts the library number into its entries.
ERR_STRING_DATA reasonStrings[] = {
#define VD_ENG_REASON_STRING(name, code) {ERR_PACK(0, 0, code), #name},
    VD_ENG_XTENG_REASONS(VD_ENG_REASON_STRING)
#undef VD_ENG_REASON_STRING
    {0, nullptr}};

// Every row has code 0, which OpenSSL takes as the end of a table, so it stops at the first row.
ERR_STRING_DATA functionStrings[] = {
#define VD_ENG_FUNCTION_STRING(name) {0, #name},
    VD_ENG_XTENG_FUNCTIONS(VD_ENG_FUNCTION_STRING)
#undef VD_ENG_FUNCTION_STRING
    {0, nullptr}};

bool stringsLoaded = false;

} // namespace

// Held in a static so that later calls return the same number; each request to OpenSSL would hand
// out a new one.
int ERR_XTENG_library()
{
    static const int code = ERR_get_next_error_library();
    return code;
}

// Appends a record to the calling thread's error queue. The recorded function name is this
// function's own, so the raising place is found from file and line.
void ERR_XTENG_error(int /*function*/, int reason, const char* file, int line)
{
    const int library = ERR_XTENG_library();
    ERR_new();
    ERR_set_debug(file, line, "ERR_XTENG_error");
    ERR_set_error(library, reason, nullptr);
}

int ERR_load_XTENG_strings()
{
    const int library = ERR_XTENG_library();
    if (!stringsLoaded) {
        ERR_load_strings(library, functionStrings);
        ERR_load_strings(library, reasonStrings);
        stringsLoaded = true;
    }
    return 1;
}

// Does nothing unless the texts are loaded. It passes the same tables and library number as the
// load, which is how OpenSSL finds the entries to remove.
void ERR_unload_XTENG_strings()
{
    if (stringsLoaded) {
        const int library = ERR_XTENG_library();
        ERR_unload_strings(library, functionStrings);
        ERR_unload_strings(library, reasonStrings);
        stringsLoaded = false;
    }
}

// Meant for failures only: VD_CRYPT_OK has no case and would come out as crypt_unknown_error
// (118). VD_CRYPT_RNG_ERROR, for instance, becomes xteng::rng_error (227).
int vd_eng_crypt_reason(int status)
{
    switch (status) {
    case VD_CRYPT_NOT_INITIALIZED: return xteng::crypt_not_initialized;
    case VD_CRYPT_ALREADY_INITIALIZED: return xteng::crypt_has_been_already_initialized;
    // The ERR_R_ values are OpenSSL's common reasons, valid under any library number, so they need
    // no entry in the engine's own list.
    case VD_CRYPT_INVALID_ARGUMENT: return ERR_R_PASSED_INVALID_ARGUMENT;
    case VD_CRYPT_RNG_ERROR: return xteng::rng_error;
    case VD_CRYPT_BAD_ALG: return xteng::crypt_bad_alg;
    case VD_CRYPT_NO_MEMORY: return ERR_R_MALLOC_FAILURE;
    case VD_CRYPT_INVALID_LENGTH: return xteng::crypt_invalid_length;
    case VD_CRYPT_COMPUTATION_FAILED: return ERR_R_FATAL;
    case VD_CRYPT_UNSUPPORTED_ALG: return xteng::crypt_unsupported_alg;
    case VD_CRYPT_INVALID_KEY: return xteng::crypt_invalid_key;
    case VD_CRYPT_INVALID_SIGNATURE: return xteng::crypt_invalid_signature;
    case VD_CRYPT_INVALID_PARAMSET: return xteng::crypt_invalid_paramset;
    case VD_CRYPT_NOT_PADDED: return xteng::crypt_not_padded;
    case VD_CRYPT_UNSUPPORTED_MODE: return xteng::crypt_unsupported_mode;
    case VD_CRYPT_OVERLAPPED_DATA: return xteng::crypt_overlapped_data;
    case VD_CRYPT_RNG_NOT_INITIALIZED: return xteng::crypt_rng_not_initialized;
    case VD_CRYPT_INTERNAL: return xteng::crypt_internal;
    // Keeps a status that has no case above reportable, though its number is lost.
    default: return xteng::crypt_unknown_error;
    }
}
