/*
 * Turns a PKCS#11 return code into the exception class that belongs to it. The switch is generated
 * from the same table as the classes, so the two cannot drift apart.
 */
#include "pkcs11/Pkcs11Exception.h"

namespace vondrel::pkcs11 {

namespace {

// Reachable by callers only through the base class.
class UnknownException : public Pkcs11Exception {
public:
    using Pkcs11Exception::Pkcs11Exception;
    const char* what() const noexcept override { return "PKCS11: unknown error"; }
};

} // namespace

// Carries 0 because no module answer lies behind it. The text is built here, so that what() has
// nothing to allocate; type 3 ends in "type: 3", in decimal.
WrongAttributeTypeException::WrongAttributeTypeException(CK_ATTRIBUTE_TYPE type)
    : Pkcs11Exception(0), message_("Wrong PKCS11 attribute type: " + std::to_string(type))
{
}

void throwPkcs11Exception(CK_RV rv)
{
    switch (rv) {
// X(PinLocked, CKR_PIN_LOCKED) becomes "case CKR_PIN_LOCKED: throw PinLockedException(rv);".
#define VONDREL_PKCS11_THROW_CASE(stem, code) \
    case code:                                \
        throw stem##Exception(rv);
        VONDREL_PKCS11_RETURN_CODES(VONDREL_PKCS11_THROW_CASE)
#undef VONDREL_PKCS11_THROW_CASE
    default:
        throw UnknownException(rv);
    }
}

} // namespace vondrel::pkcs11
