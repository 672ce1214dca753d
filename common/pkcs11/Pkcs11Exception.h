// The token library's errors: one class per PKCS#11 return code, each
// carrying the code, plus the attribute factory's two errors.
#pragma once

#include <exception>
#include <string>

#include "pkcs11/Cryptoki.h"
#include "pkcs11/ReturnCodeTable.h"

namespace vondrel::pkcs11 {

class Pkcs11Exception : public std::exception {
public:
    explicit Pkcs11Exception(CK_RV rv) noexcept : rv_(rv) {}

    CK_RV getRv() const noexcept { return rv_; }

private:
    CK_RV rv_;
};

#define VONDREL_PKCS11_DECLARE_EXCEPTION(stem, code)                                  \
    class stem##Exception : public Pkcs11Exception {                                  \
    public:                                                                           \
        explicit stem##Exception(CK_RV rv = code) noexcept : Pkcs11Exception(rv) {}   \
        const char* what() const noexcept override { return "PKCS11: " #code; }       \
    };

VONDREL_PKCS11_RETURN_CODES(VONDREL_PKCS11_DECLARE_EXCEPTION)

#undef VONDREL_PKCS11_DECLARE_EXCEPTION

// A value length that does not fit the attribute's type.
class WrongAttributeLengthException : public Pkcs11Exception {
public:
    WrongAttributeLengthException() noexcept : Pkcs11Exception(0) {}
    const char* what() const noexcept override { return "Wrong PKCS11 attribute length"; }
};

// An attribute type without a typed class.
class WrongAttributeTypeException : public Pkcs11Exception {
public:
    explicit WrongAttributeTypeException(CK_ATTRIBUTE_TYPE type);
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// Throws the class that belongs to the value; values without one (CKR_OK
// included) as the unknown error, still carrying the value.
[[noreturn]] void throwPkcs11Exception(CK_RV rv);

} // namespace vondrel::pkcs11
