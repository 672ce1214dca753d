// Placeholder until the key-wrap primitives exist.
#include "GostEcKey.h"

namespace vdengine {

// The arguments are unnamed because none is read: both output buffers stay as the caller left
// them, so the result must be checked before they are used.
int GostEcKey::encryptKey4357(int, const unsigned char*, size_t, const unsigned char*, const unsigned char*,
                              unsigned char*, unsigned char*)
{
    return vd_eng_function_not_permitted();
}

// The answer does not depend on the key or the wrapped data, so it says nothing about whether they
// are valid.
int GostEcKey::decryptKey4357(int, const unsigned char*, size_t, const unsigned char*, const unsigned char*,
                              const unsigned char*, unsigned char*, size_t)
{
    return vd_eng_function_not_permitted();
}

// The length behind the last pointer is not written either, so a caller cannot take a size from it
// after this call.
int GostEcKey::encryptKeyKexp15(int, const unsigned char*, size_t, const unsigned char*, size_t, const unsigned char*,
                                size_t, unsigned char*, size_t*)
{
    return vd_eng_function_not_permitted();
}

// Like its Kexp15 counterpart, it hands back the result of vd_eng_function_not_permitted() for any
// input.
int GostEcKey::decryptKeyKimp15(int, const unsigned char*, size_t, const unsigned char*, size_t, const unsigned char*,
                                size_t, unsigned char*, size_t)
{
    return vd_eng_function_not_permitted();
}

} // namespace vdengine
