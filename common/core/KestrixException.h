// The root of the suite's own exception family: an English message for logs
// and a translated one for the user.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace Kestrix {

// Both texts of an error, handed to a constructor in one piece.
struct ErrorText {
    std::string message;
    std::string userMessage;
};

class KestrixException : public std::exception {
public:
    explicit KestrixException(std::string message) : message_(std::move(message)) {}
    explicit KestrixException(const ErrorText& text)
        : message_(text.message), userMessage_(text.userMessage) {}

    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& userMessage() const noexcept { return userMessage_; }

private:
    std::string message_;
    std::string userMessage_;
};

// CK_RV without pulling the PKCS#11 headers into every user of the family.
using Pkcs11ReturnValue = std::uint64_t;

class PkcsException : public KestrixException {
public:
    PkcsException(Pkcs11ReturnValue code, const std::string& message)
        : KestrixException(message), code_(code) {}
    PkcsException(Pkcs11ReturnValue code, const ErrorText& text)
        : KestrixException(text), code_(code) {}

    Pkcs11ReturnValue code() const noexcept { return code_; }

private:
    Pkcs11ReturnValue code_;
};

// Members that only differ from their base by type.
#define KESTRIX_DERIVED_EXCEPTION(Name, Base) \
    class Name : public Base {                \
    public:                                   \
        using Base::Base;                     \
    }

KESTRIX_DERIVED_EXCEPTION(PinLockedError, PkcsException);
KESTRIX_DERIVED_EXCEPTION(BadArgumentsError, KestrixException);
KESTRIX_DERIVED_EXCEPTION(ConfigurationError, KestrixException);
KESTRIX_DERIVED_EXCEPTION(SetupError, KestrixException);
KESTRIX_DERIVED_EXCEPTION(OpensslError, KestrixException);
KESTRIX_DERIVED_EXCEPTION(FileIOError, KestrixException);
KESTRIX_DERIVED_EXCEPTION(UnsupportedVersion, KestrixException);
KESTRIX_DERIVED_EXCEPTION(RecordNotFoundAtConfig, KestrixException);
KESTRIX_DERIVED_EXCEPTION(ConfigRecordAlreadyExists, KestrixException);
// The host's local account records cannot be read.
KESTRIX_DERIVED_EXCEPTION(LocalUsersDescError, KestrixException);
KESTRIX_DERIVED_EXCEPTION(GlobalConfigError, KestrixException);

class IniParseError : public KestrixException {
public:
    using KestrixException::KestrixException;
    // "INI file parse error: <message>, line <line>"; no user message.
    IniParseError(const std::string& message, unsigned line);
};

// The PIN prompt of the command-line tool throws this one without a user
// message; the token error translation gives it the translated one.
inline constexpr const char* kPinLockedMessage = "PIN-code is blocked";

class BadTokenLabel : public KestrixException {
public:
    BadTokenLabel();
};

class BadCertLabel : public KestrixException {
public:
    BadCertLabel();
};

class Pkcs11NotFoundException : public KestrixException {
public:
    Pkcs11NotFoundException();
};

} // namespace Kestrix
