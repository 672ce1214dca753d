/*
 * Turns an oversized count or length from a module into an exception.
 */
#include "pkcs11/ModuleAnswers.h"

namespace vondrel::pkcs11 {

void requireWithin(CK_ULONG answered, CK_ULONG limit)
{
    // An answer equal to the limit passes: 4096 entries do, 4097 throw.
    if (answered > limit) {
        throw DeviceErrorException();
    }
}

} // namespace vondrel::pkcs11
