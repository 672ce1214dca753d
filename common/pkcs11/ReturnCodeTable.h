// Every PKCS#11 return code that has an exception class of its own:
// X(class name stem, code). The class is <stem>Exception, its text
// "PKCS11: " and the code's name.
#pragma once

#include "pkcs11/Cryptoki.h"
#include "pkcs11/VendorDefinitions.h"

// Feeds each pair of class stem and return code to the macro passed as X, so that one list yields
// both the exception classes in Pkcs11Exception.h and the switch in throwPkcs11Exception. A new
// line here is therefore enough to add a code to both. Stems must be unique, since each becomes a
// class name, and so must the codes' values, since each becomes a case label; a repeat does not
// compile. Codes are written by name because the class turns that spelling into its text:
// CKR_CANCEL gives "PKCS11: CKR_CANCEL". A value not listed ends up as the unknown error.
#define VONDREL_PKCS11_RETURN_CODES(X)                                               \
    X(Cancel, CKR_CANCEL)                                                            \
    X(HostMemory, CKR_HOST_MEMORY)                                                   \
    X(SlotIdInvalid, CKR_SLOT_ID_INVALID)                                            \
    X(GeneralError, CKR_GENERAL_ERROR)                                               \
    X(FunctionFailed, CKR_FUNCTION_FAILED)                                           \
    X(ArgumentsBad, CKR_ARGUMENTS_BAD)                                               \
    X(NoEvent, CKR_NO_EVENT)                                                         \
    X(NeedToCreateThreads, CKR_NEED_TO_CREATE_THREADS)                               \
    X(CantLock, CKR_CANT_LOCK)                                                       \
    X(AttributeReadOnly, CKR_ATTRIBUTE_READ_ONLY)                                    \
    X(AttributeSensitive, CKR_ATTRIBUTE_SENSITIVE)                                   \
    X(AttributeTypeInvalid, CKR_ATTRIBUTE_TYPE_INVALID)                              \
    X(AttributeValueInvalid, CKR_ATTRIBUTE_VALUE_INVALID)                            \
    X(DataInvalid, CKR_DATA_INVALID)                                                 \
    X(DataLenRange, CKR_DATA_LEN_RANGE)                                              \
    X(DeviceError, CKR_DEVICE_ERROR)                                                 \
    X(DeviceMemory, CKR_DEVICE_MEMORY)                                               \
    X(DeviceRemoved, CKR_DEVICE_REMOVED)                                             \
    X(EncryptedDataInvalid, CKR_ENCRYPTED_DATA_INVALID)                              \
    X(EncryptedDataLenRange, CKR_ENCRYPTED_DATA_LEN_RANGE)                           \
    X(FunctionCanceled, CKR_FUNCTION_CANCELED)                                       \
    X(FunctionNotParallel, CKR_FUNCTION_NOT_PARALLEL)                                \
    X(FunctionNotSupported, CKR_FUNCTION_NOT_SUPPORTED)                              \
    X(KeyHandleInvalid, CKR_KEY_HANDLE_INVALID)                                      \
    X(KeySizeRange, CKR_KEY_SIZE_RANGE)                                              \
    X(KeyTypeInconsistent, CKR_KEY_TYPE_INCONSISTENT)                                \
    X(KeyNotNeeded, CKR_KEY_NOT_NEEDED)                                              \
    X(KeyChanged, CKR_KEY_CHANGED)                                                   \
    X(KeyNeeded, CKR_KEY_NEEDED)                                                     \
    X(KeyIndigestible, CKR_KEY_INDIGESTIBLE)                                         \
    X(KeyFunctionNotPermitted, CKR_KEY_FUNCTION_NOT_PERMITTED)                       \
    X(KeyNotWrappable, CKR_KEY_NOT_WRAPPABLE)                                        \
    X(KeyUnextractable, CKR_KEY_UNEXTRACTABLE)                                       \
    X(MechanismInvalid, CKR_MECHANISM_INVALID)                                       \
    X(MechanismParamInvalid, CKR_MECHANISM_PARAM_INVALID)                            \
    X(ObjectHandleInvalid, CKR_OBJECT_HANDLE_INVALID)                                \
    X(OperationActive, CKR_OPERATION_ACTIVE)                                         \
    X(OperationNotInitialized, CKR_OPERATION_NOT_INITIALIZED)                        \
    X(PinIncorrect, CKR_PIN_INCORRECT)                                               \
    X(PinInvalid, CKR_PIN_INVALID)                                                   \
    X(PinLenRange, CKR_PIN_LEN_RANGE)                                                \
    X(PinExpired, CKR_PIN_EXPIRED)                                                   \
    X(PinLocked, CKR_PIN_LOCKED)                                                     \
    X(SessionClosed, CKR_SESSION_CLOSED)                                             \
    X(SessionCount, CKR_SESSION_COUNT)                                               \
    X(SessionHandleInvalid, CKR_SESSION_HANDLE_INVALID)                              \
    X(SessionParallelNotSupported, CKR_SESSION_PARALLEL_NOT_SUPPORTED)               \
    X(SessionReadOnly, CKR_SESSION_READ_ONLY)                                        \
    X(SessionExists, CKR_SESSION_EXISTS)                                             \
    X(SessionReadOnlyExists, CKR_SESSION_READ_ONLY_EXISTS)                           \
    X(SessionReadWriteSoExists, CKR_SESSION_READ_WRITE_SO_EXISTS)                    \
    X(SignatureInvalid, CKR_SIGNATURE_INVALID)                                       \
    X(SignatureLenRange, CKR_SIGNATURE_LEN_RANGE)                                    \
    X(TemplateIncomplete, CKR_TEMPLATE_INCOMPLETE)                                   \
    X(TemplateInconsistent, CKR_TEMPLATE_INCONSISTENT)                               \
    X(TokenNotPresent, CKR_TOKEN_NOT_PRESENT)                                        \
    X(TokenNotRecognized, CKR_TOKEN_NOT_RECOGNIZED)                                  \
    X(TokenWriteProtected, CKR_TOKEN_WRITE_PROTECTED)                                \
    X(UnwrappingKeyHandleInvalid, CKR_UNWRAPPING_KEY_HANDLE_INVALID)                 \
    X(UnwrappingKeySizeRange, CKR_UNWRAPPING_KEY_SIZE_RANGE)                         \
    X(UnwrappingKeyTypeInconsistent, CKR_UNWRAPPING_KEY_TYPE_INCONSISTENT)           \
    X(UserAlreadyLoggedIn, CKR_USER_ALREADY_LOGGED_IN)                               \
    X(UserNotLoggedIn, CKR_USER_NOT_LOGGED_IN)                                       \
    X(UserPinNotInitialized, CKR_USER_PIN_NOT_INITIALIZED)                           \
    X(UserTypeInvalid, CKR_USER_TYPE_INVALID)                                        \
    X(UserAnotherAlreadyLoggedIn, CKR_USER_ANOTHER_ALREADY_LOGGED_IN)                \
    X(UserTooManyTypes, CKR_USER_TOO_MANY_TYPES)                                     \
    X(WrappedKeyInvalid, CKR_WRAPPED_KEY_INVALID)                                    \
    X(WrappedKeyLenRange, CKR_WRAPPED_KEY_LEN_RANGE)                                 \
    X(WrappingKeyHandleInvalid, CKR_WRAPPING_KEY_HANDLE_INVALID)                     \
    X(WrappingKeySizeRange, CKR_WRAPPING_KEY_SIZE_RANGE)                             \
    X(WrappingKeyTypeInconsistent, CKR_WRAPPING_KEY_TYPE_INCONSISTENT)               \
    X(RandomSeedNotSupported, CKR_RANDOM_SEED_NOT_SUPPORTED)                         \
    X(RandomNoRng, CKR_RANDOM_NO_RNG)                                                \
    X(DomainParamsInvalid, CKR_DOMAIN_PARAMS_INVALID)                                \
    X(BufferTooSmall, CKR_BUFFER_TOO_SMALL)                                          \
    X(SavedStateInvalid, CKR_SAVED_STATE_INVALID)                                    \
    X(InformationSensitive, CKR_INFORMATION_SENSITIVE)                               \
    X(StateUnsaveable, CKR_STATE_UNSAVEABLE)                                         \
    X(CryptokiNotInitialized, CKR_CRYPTOKI_NOT_INITIALIZED)                          \
    X(CryptokiAlreadyInitialized, CKR_CRYPTOKI_ALREADY_INITIALIZED)                  \
    X(MutexBad, CKR_MUTEX_BAD)                                                       \
    X(MutexNotLocked, CKR_MUTEX_NOT_LOCKED)                                          \
    X(NewPinMode, CKR_NEW_PIN_MODE)                                                  \
    X(NextOtp, CKR_NEXT_OTP)                                                         \
    X(PinTooWeak, CKR_PIN_TOO_WEAK)                                                  \
    X(FunctionRejected, CKR_FUNCTION_REJECTED)                                       \
    X(InappropriatePin, CKR_INAPPROPRIATE_PIN)                                       \
    X(PinInHistory, CKR_PIN_IN_HISTORY)
