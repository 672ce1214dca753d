// Every return code is thrown as its own class with its own text; anything
// else as the unknown error that keeps the value.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "pkcs11/Pkcs11Exception.h"

namespace vondrel::pkcs11 {
namespace {

// Checks throwPkcs11Exception and the exception classes it throws, without any module. A table
// pairs each listed return code with its text and a predicate for its class; one parameterised
// test throws the row's code and checks class, value and text, the next throws the other rows'
// codes and checks that the predicate rejects them. Codes outside the table go through a fixture
// of their own, which expects one generic text with the value kept. Two plain tests construct
// exceptions directly, to check the value they carry by default or when given one, and the text of
// the attribute errors.
struct ReturnCodeCase {
    CK_RV rv;
    // The whole text, prefix included: the row for 0x1 expects "PKCS11: CKR_CANCEL".
    std::string what;
    // A dynamic_cast behind a lambda, since the class differs from row to row and a field cannot
    // hold a type. It is true for derived classes too, which is why the second test tries the
    // other codes as well.
    std::function<bool(const Pkcs11Exception&)> isExpectedClass;
};

// Values and names as the PKCS#11 standard and the vendor give them, typed
// in here rather than taken from any header.
#define CODE(value, stem, name)                                                            \
    ReturnCodeCase{value, "PKCS11: " name, [](const Pkcs11Exception& error) {              \
                       return dynamic_cast<const stem##Exception*>(&error) != nullptr;     \
                   }}

// Both tests run over this table, so a new return code needs one row here. The values have to be
// distinct: the second test tells rows apart by value alone and would skip a duplicate. The
// numbering has gaps, such as 0x4 between 0x3 and 0x5, and a value from a gap counts as unknown in
// the tests further down.
const ReturnCodeCase kReturnCodes[] = {
    CODE(0x1, Cancel, "CKR_CANCEL"),
    CODE(0x2, HostMemory, "CKR_HOST_MEMORY"),
    CODE(0x3, SlotIdInvalid, "CKR_SLOT_ID_INVALID"),
    CODE(0x5, GeneralError, "CKR_GENERAL_ERROR"),
    CODE(0x6, FunctionFailed, "CKR_FUNCTION_FAILED"),
    CODE(0x7, ArgumentsBad, "CKR_ARGUMENTS_BAD"),
    CODE(0x8, NoEvent, "CKR_NO_EVENT"),
    CODE(0x9, NeedToCreateThreads, "CKR_NEED_TO_CREATE_THREADS"),
    CODE(0xA, CantLock, "CKR_CANT_LOCK"),
    CODE(0x10, AttributeReadOnly, "CKR_ATTRIBUTE_READ_ONLY"),
    CODE(0x11, AttributeSensitive, "CKR_ATTRIBUTE_SENSITIVE"),
    CODE(0x12, AttributeTypeInvalid, "CKR_ATTRIBUTE_TYPE_INVALID"),
    CODE(0x13, AttributeValueInvalid, "CKR_ATTRIBUTE_VALUE_INVALID"),
    CODE(0x20, DataInvalid, "CKR_DATA_INVALID"),
    CODE(0x21, DataLenRange, "CKR_DATA_LEN_RANGE"),
    CODE(0x30, DeviceError, "CKR_DEVICE_ERROR"),
    CODE(0x31, DeviceMemory, "CKR_DEVICE_MEMORY"),
    CODE(0x32, DeviceRemoved, "CKR_DEVICE_REMOVED"),
    CODE(0x40, EncryptedDataInvalid, "CKR_ENCRYPTED_DATA_INVALID"),
    CODE(0x41, EncryptedDataLenRange, "CKR_ENCRYPTED_DATA_LEN_RANGE"),
    CODE(0x50, FunctionCanceled, "CKR_FUNCTION_CANCELED"),
    CODE(0x51, FunctionNotParallel, "CKR_FUNCTION_NOT_PARALLEL"),
    CODE(0x54, FunctionNotSupported, "CKR_FUNCTION_NOT_SUPPORTED"),
    CODE(0x60, KeyHandleInvalid, "CKR_KEY_HANDLE_INVALID"),
    CODE(0x62, KeySizeRange, "CKR_KEY_SIZE_RANGE"),
    CODE(0x63, KeyTypeInconsistent, "CKR_KEY_TYPE_INCONSISTENT"),
    CODE(0x64, KeyNotNeeded, "CKR_KEY_NOT_NEEDED"),
    CODE(0x65, KeyChanged, "CKR_KEY_CHANGED"),
    CODE(0x66, KeyNeeded, "CKR_KEY_NEEDED"),
    CODE(0x67, KeyIndigestible, "CKR_KEY_INDIGESTIBLE"),
    CODE(0x68, KeyFunctionNotPermitted, "CKR_KEY_FUNCTION_NOT_PERMITTED"),
    CODE(0x69, KeyNotWrappable, "CKR_KEY_NOT_WRAPPABLE"),
    CODE(0x6A, KeyUnextractable, "CKR_KEY_UNEXTRACTABLE"),
    CODE(0x70, MechanismInvalid, "CKR_MECHANISM_INVALID"),
    CODE(0x71, MechanismParamInvalid, "CKR_MECHANISM_PARAM_INVALID"),
    CODE(0x82, ObjectHandleInvalid, "CKR_OBJECT_HANDLE_INVALID"),
    CODE(0x90, OperationActive, "CKR_OPERATION_ACTIVE"),
    CODE(0x91, OperationNotInitialized, "CKR_OPERATION_NOT_INITIALIZED"),
    CODE(0xA0, PinIncorrect, "CKR_PIN_INCORRECT"),
    CODE(0xA1, PinInvalid, "CKR_PIN_INVALID"),
    CODE(0xA2, PinLenRange, "CKR_PIN_LEN_RANGE"),
    CODE(0xA3, PinExpired, "CKR_PIN_EXPIRED"),
    CODE(0xA4, PinLocked, "CKR_PIN_LOCKED"),
    CODE(0xB0, SessionClosed, "CKR_SESSION_CLOSED"),
    CODE(0xB1, SessionCount, "CKR_SESSION_COUNT"),
    CODE(0xB3, SessionHandleInvalid, "CKR_SESSION_HANDLE_INVALID"),
    CODE(0xB4, SessionParallelNotSupported, "CKR_SESSION_PARALLEL_NOT_SUPPORTED"),
    CODE(0xB5, SessionReadOnly, "CKR_SESSION_READ_ONLY"),
    CODE(0xB6, SessionExists, "CKR_SESSION_EXISTS"),
    CODE(0xB7, SessionReadOnlyExists, "CKR_SESSION_READ_ONLY_EXISTS"),
    CODE(0xB8, SessionReadWriteSoExists, "CKR_SESSION_READ_WRITE_SO_EXISTS"),
    CODE(0xC0, SignatureInvalid, "CKR_SIGNATURE_INVALID"),
    CODE(0xC1, SignatureLenRange, "CKR_SIGNATURE_LEN_RANGE"),
    CODE(0xD0, TemplateIncomplete, "CKR_TEMPLATE_INCOMPLETE"),
    CODE(0xD1, TemplateInconsistent, "CKR_TEMPLATE_INCONSISTENT"),
    CODE(0xE0, TokenNotPresent, "CKR_TOKEN_NOT_PRESENT"),
    CODE(0xE1, TokenNotRecognized, "CKR_TOKEN_NOT_RECOGNIZED"),
    CODE(0xE2, TokenWriteProtected, "CKR_TOKEN_WRITE_PROTECTED"),
    CODE(0xF0, UnwrappingKeyHandleInvalid, "CKR_UNWRAPPING_KEY_HANDLE_INVALID"),
    CODE(0xF1, UnwrappingKeySizeRange, "CKR_UNWRAPPING_KEY_SIZE_RANGE"),
    CODE(0xF2, UnwrappingKeyTypeInconsistent, "CKR_UNWRAPPING_KEY_TYPE_INCONSISTENT"),
    CODE(0x100, UserAlreadyLoggedIn, "CKR_USER_ALREADY_LOGGED_IN"),
    CODE(0x101, UserNotLoggedIn, "CKR_USER_NOT_LOGGED_IN"),
    CODE(0x102, UserPinNotInitialized, "CKR_USER_PIN_NOT_INITIALIZED"),
    CODE(0x103, UserTypeInvalid, "CKR_USER_TYPE_INVALID"),
    CODE(0x104, UserAnotherAlreadyLoggedIn, "CKR_USER_ANOTHER_ALREADY_LOGGED_IN"),
    CODE(0x105, UserTooManyTypes, "CKR_USER_TOO_MANY_TYPES"),
    CODE(0x110, WrappedKeyInvalid, "CKR_WRAPPED_KEY_INVALID"),
    CODE(0x112, WrappedKeyLenRange, "CKR_WRAPPED_KEY_LEN_RANGE"),
    CODE(0x113, WrappingKeyHandleInvalid, "CKR_WRAPPING_KEY_HANDLE_INVALID"),
    CODE(0x114, WrappingKeySizeRange, "CKR_WRAPPING_KEY_SIZE_RANGE"),
    CODE(0x115, WrappingKeyTypeInconsistent, "CKR_WRAPPING_KEY_TYPE_INCONSISTENT"),
    CODE(0x120, RandomSeedNotSupported, "CKR_RANDOM_SEED_NOT_SUPPORTED"),
    CODE(0x121, RandomNoRng, "CKR_RANDOM_NO_RNG"),
    CODE(0x130, DomainParamsInvalid, "CKR_DOMAIN_PARAMS_INVALID"),
    CODE(0x150, BufferTooSmall, "CKR_BUFFER_TOO_SMALL"),
    CODE(0x160, SavedStateInvalid, "CKR_SAVED_STATE_INVALID"),
    CODE(0x170, InformationSensitive, "CKR_INFORMATION_SENSITIVE"),
    CODE(0x180, StateUnsaveable, "CKR_STATE_UNSAVEABLE"),
    CODE(0x190, CryptokiNotInitialized, "CKR_CRYPTOKI_NOT_INITIALIZED"),
    CODE(0x191, CryptokiAlreadyInitialized, "CKR_CRYPTOKI_ALREADY_INITIALIZED"),
    CODE(0x1A0, MutexBad, "CKR_MUTEX_BAD"),
    CODE(0x1A1, MutexNotLocked, "CKR_MUTEX_NOT_LOCKED"),
    CODE(0x1B0, NewPinMode, "CKR_NEW_PIN_MODE"),
    CODE(0x1B1, NextOtp, "CKR_NEXT_OTP"),
    CODE(0x1B8, PinTooWeak, "CKR_PIN_TOO_WEAK"),
    CODE(0x200, FunctionRejected, "CKR_FUNCTION_REJECTED"),
    CODE(0x8000000A, InappropriatePin, "CKR_INAPPROPRIATE_PIN"),
    CODE(0x8000000B, PinInHistory, "CKR_PIN_IN_HISTORY"),
};
#undef CODE

class ReturnCodeTest : public testing::TestWithParam<ReturnCodeCase> {};

TEST_P(ReturnCodeTest, ThrowsItsOwnClassWithTheCodeAndItsName)
{
    const ReturnCodeCase& expected = GetParam();
    try {
        throwPkcs11Exception(expected.rv);
        // Reached only if the call returns normally. An exception of another type passes the
        // handler below and is reported by the test framework as a failure.
        FAIL() << "nothing thrown";
    } catch (const Pkcs11Exception& error) {
        // Catching by reference keeps the dynamic type of the thrown object, which the predicate's
        // cast depends on.
        EXPECT_TRUE(expected.isExpectedClass(error));
        EXPECT_EQ(error.getRv(), expected.rv);
        // The row holds a std::string, so this compares contents. Two char pointers would be
        // compared by address, hence EXPECT_STREQ in the tests without a table.
        EXPECT_EQ(error.what(), expected.what);
    }
}

// Each class catches its own code only.
TEST_P(ReturnCodeTest, NoOtherCodeIsThrownAsThisClass)
{
    const ReturnCodeCase& expected = GetParam();
    for (const ReturnCodeCase& other : kReturnCodes) {
        // The row's own code is meant to match its class, so it is the one left out.
        if (other.rv == expected.rv) {
            continue;
        }
        try {
            // A call that returned would go unnoticed here; the test above already demands that
            // each row throws.
            throwPkcs11Exception(other.rv);
        } catch (const Pkcs11Exception& error) {
            // With 0xB5 as the parameter, SessionReadOnlyException must not match what 0xB7
            // throws. Were SessionReadOnlyExistsException derived from it, the cast would succeed
            // and a handler for the one would swallow the other. The code is printed in
            // hexadecimal, as the table writes it.
            EXPECT_FALSE(expected.isExpectedClass(error)) << std::hex << other.rv;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllCodes, ReturnCodeTest, testing::ValuesIn(kReturnCodes));

class UnknownCodeTest : public testing::TestWithParam<CK_RV> {};

// The values tried include zero, so the function is expected to throw even for CKR_OK: testing for
// success is left to its caller. The others are gaps in the table, such as 0x4, the value just
// past its last row, 0x8000000C, and the largest CK_RV.
TEST_P(UnknownCodeTest, IsThrownAsUnknownErrorKeepingTheValue)
{
    try {
        throwPkcs11Exception(GetParam());
        FAIL() << "nothing thrown";
    } catch (const Pkcs11Exception& error) {
        EXPECT_EQ(error.getRv(), GetParam());
        EXPECT_STREQ(error.what(), "PKCS11: unknown error");
    }
}

// 0x1C3 is the draft value some headers give CKR_PIN_TOO_WEAK.
INSTANTIATE_TEST_SUITE_P(Values, UnknownCodeTest,
                         testing::Values(CK_RV{0}, CK_RV{0x4}, CK_RV{0x1B5}, CK_RV{0x1C3}, CK_RV{0x80000000},
                                         CK_RV{0x8000000C}, ~CK_RV{0}));

TEST(Pkcs11Exception, ThrownWithoutValueCarriesItsOwnCode)
{
    // Without an argument the class fills in its own code, so whoever raises such an error
    // directly need not repeat the number.
    EXPECT_EQ(TokenNotPresentException().getRv(), 0xE0u);
    EXPECT_EQ(FunctionNotSupportedException().getRv(), 0x54u);
    // A given value wins over the default and is not checked against the class: 0x1234 stays,
    // though the class's own code is 0xE0.
    EXPECT_EQ(TokenNotPresentException(0x1234).getRv(), 0x1234u);
}

TEST(AttributeErrors, CarryNoReturnValue)
{
    // The number is an attribute type, not a return code: it shows up in the text, while getRv
    // gives 0 and not 7.
    const WrongAttributeTypeException wrongType(7);
    EXPECT_STREQ(wrongType.what(), "Wrong PKCS11 attribute type: 7");
    EXPECT_EQ(wrongType.getRv(), 0u);
    // The type is printed as an unsigned decimal. A signed 32-bit conversion would turn 0x80000000
    // into a negative number.
    EXPECT_STREQ(WrongAttributeTypeException(0x80000000).what(), "Wrong PKCS11 attribute type: 2147483648");

    const WrongAttributeLengthException wrongLength;
    EXPECT_STREQ(wrongLength.what(), "Wrong PKCS11 attribute length");
    EXPECT_EQ(wrongLength.getRv(), 0u);
}

} // namespace
} // namespace vondrel::pkcs11
