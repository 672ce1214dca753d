/*
 * Registers the GOST reasons with OpenSSL and raises errors under a library number obtained at run
 * time. Loading and unloading are paired by a flag, so repeating either changes nothing. Raising
 * works without the texts loaded; the error then only lacks its wording.
 */
#include "base/GostErrors.h"

namespace {

// Not const because ERR_load_strings writes the library number into the entries. The codes are
// packed with library 0 for that reason, and the zero entry ends the table.
ERR_STRING_DATA reasonStrings[] = {
#define VD_ENG_GOST_STRING(name, code, text) {ERR_PACK(0, 0, code), text},
    VD_ENG_GOST_REASONS(VD_ENG_GOST_STRING)
#undef VD_ENG_GOST_STRING
    {0, nullptr}};

bool stringsLoaded = false;

} // namespace

// The static runs the request once, thread-safely; asking again would give a different number, and
// errors and texts would no longer match.
int ERR_GOST_library()
{
    static const int code = ERR_get_next_error_library();
    return code;
}

void ERR_GOST_error(int /*function*/, int reason, const char* file, int line)
{
    const int library = ERR_GOST_library();
    // OpenSSL 3 builds a record in this order: open a new one, attach the place, then set the
    // code. The function argument is not recorded.
    ERR_new();
    ERR_set_debug(file, line, "ERR_GOST_error");
    ERR_set_error(library, reason, nullptr);
}

void vd_eng_gost_err_load()
{
    if (!stringsLoaded) {
        ERR_load_strings(ERR_GOST_library(), reasonStrings);
        stringsLoaded = true;
    }
}

void vd_eng_gost_err_unload()
{
    if (stringsLoaded) {
        ERR_unload_strings(ERR_GOST_library(), reasonStrings);
        stringsLoaded = false;
    }
}
