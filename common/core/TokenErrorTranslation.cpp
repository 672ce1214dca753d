/*
 * Turns the exception being handled into the suite's own by rethrowing it inside a try block and
 * catching it by type. The table macro pairs library classes with suite classes and English
 * messages, and its expansion writes one catch clause per row. Several library errors share a
 * suite class, so there the message and the return value tell them apart.
 */
#include "core/TokenErrorTranslation.h"

#include "pkcs11/Pkcs11Exception.h"
#include "token/TokenExceptions.h"
#include "token/Translation.h"

namespace Kestrix {

namespace {

// The English text is also the lookup key for tr(), so rewording a table row needs the same change
// in the translation catalogues.
ErrorText errorText(const char* message)
{
    return ErrorText{message, tr(message)};
}

} // namespace

// X(token library class, suite class, English message).
#define KESTRIX_TRANSLATED_PKCS11_ERRORS(X)                                                       \
    X(TokenNotPresentException, TokenNotPresent, "Token not present")                             \
    X(DeviceRemovedException, TokenNotPresent, "Token removed")                                   \
    X(TokenNotRecognizedException, TokenNotPresent, "Token not recognized")                       \
    X(PinIncorrectException, WrongPinError, "Wrong PIN-code")                                     \
    X(UserPinNotInitializedException, WrongPinError, "PIN-code not initialized")                  \
    X(PinLockedException, PinLockedError, kPinLockedMessage)                                      \
    X(PinLenRangeException, BadNewPinException, "New PIN-code has invalid length")                \
    X(PinInvalidException, BadNewPinException, "New PIN-code has invalid length")                 \
    X(PinTooWeakException, BadNewPinException, "PIN-code too weak")                               \
    X(PinInHistoryException, BadNewPinException, "This PIN-code has already been used")           \
    X(InappropriatePinException, BadNewPinException,                                              \
      "New PIN-code doesn't comply with PIN-code policy")                                         \
    X(UserTooManyTypesException, TokenSessionCount, "Too many simultaneously logged users")       \
    X(SessionCountException, TokenSessionCount, "Too many sessions already open")                 \
    X(SessionParallelNotSupportedException, TokenSessionCount, "Parallel sessions not supported") \
    X(TokenWriteProtectedException, TokenWriteProtected, "Token is write protected")              \
    X(DeviceErrorException, TokenCritical, "Token device error")                                  \
    X(GeneralErrorException, TokenCritical, "Token general error")                                \
    X(DeviceMemoryException, TokenCritical, "Not enough memory on token to complete this operation")

void translatePkcs11Exception()
{
    try {
        // Without an exception in flight, a bare throw calls std::terminate.
        throw;
    }
// One clause per row: a caught PinIncorrectException leaves as WrongPinError with the same return
// value and "Wrong PIN-code" in both languages.
#define KESTRIX_TRANSLATE_PKCS11_ERROR(libraryClass, suiteClass, message) \
    catch (const vondrel::pkcs11::libraryClass& error)                    \
    {                                                                     \
        throw suiteClass(error.getRv(), errorText(message));              \
    }
    // Clauses are tried from top to bottom, so a row for a base class must stand below the rows of
    // classes derived from it. What a clause throws is not caught by its neighbours, and an
    // exception that fits none leaves with its original type.
    KESTRIX_TRANSLATED_PKCS11_ERRORS(KESTRIX_TRANSLATE_PKCS11_ERROR)
#undef KESTRIX_TRANSLATE_PKCS11_ERROR
    // Not a PkcsException: the class carries no return value.
    catch (const vondrel::pkcs11::UserNotLoggedInException&) {
        throw NotLoggedInException();
    }
}

} // namespace Kestrix
