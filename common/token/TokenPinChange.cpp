// New PINs: the user's change, the administrator's initialisation and
// unblocking, the maker's PIN policy, and the texts of a refused new PIN.
#include <string>

#include "core/Format.h"
#include "pkcs11/TypedAttribute.h"
#include "pkcs11/VendorDefinitions.h"
#include "token/TokenImpl.h"
#include "token/TranslatedCalls.h"
#include "token/Translation.h"

namespace Kestrix::details {

namespace {

using vondrel::pkcs11::AttributeType;
using vondrel::pkcs11::TypedAttribute;

constexpr const char* kLengthRange = "PIN-code length must be between %1% and %2% characters";
constexpr const char* kPolicyMinimum =
    "New PIN-code doesn't comply with PIN-code policy: PIN-code must contain at least %1% characters";
constexpr const char* kTokenGeneralError = "Token general error";
constexpr const char* kAdministratorOnly = "PIN-code can only be changed by the Administrator";

} // namespace

// The administrator's login is checked first because initPin goes straight to session_: nothing
// here opens a session, loginAdmin has done that. A refused new PIN is retold by rethrowBadNewPin;
// other translated failures leave as they are.
void TokenImpl::initUserPin(const Utils::SecureString& newPin)
{
    if (!isAdminLoggedIn()) {
        throw NotLoggedInException();
    }
    try {
        translated([&] { session_->initPin(newPin); });
    } catch (const BadNewPinException& refusal) {
        rethrowBadNewPin(refusal, newPin);
    }
}

// Needs the administrator's login as initUserPin does, but takes no PIN, so there is no refusal
// text to refine and a translated failure goes straight to the caller.
void TokenImpl::unblockUserPin()
{
    if (!isAdminLoggedIn()) {
        throw NotLoggedInException();
    }
    translated([&] { session_->callExtendedSessionFunction(); });
}

void TokenImpl::unblockJaCartaUserPin()
{
    if (!isAdminLoggedIn()) {
        throw NotLoggedInException();
    }
    translated([&] { token_->callJcSlotFunction(); });
}

void TokenImpl::changePin(const Utils::SecureString& newPin, const Utils::SecureString& oldPin)
{
    if (!isUserLoggedIn()) {
        throw NotLoggedInException();
    }
    try {
        translated([&] { session_->setPin(newPin, oldPin); });
    } catch (const NotLoggedInException&) {
        // Still logged in, the token refused the user: it keeps PIN changes
        // for the administrator.
        if (isUserLoggedIn()) {
            throw UserCantChangePin(ErrorText{kAdministratorOnly, tr(kAdministratorOnly)});
        }
        // The login was gone by the second look, so the first exception already tells the truth.
        throw;
    } catch (const BadNewPinException& refusal) {
        rethrowBadNewPin(refusal, newPin);
    }
}

// Never returns: each path ends in a throw that keeps the token's return value, with a more exact
// text where one can be worked out.
void TokenImpl::rethrowBadNewPin(const BadNewPinException& refusal, const Utils::SecureString& newPin)
{
    const Pkcs11ReturnValue code = refusal.code();
    if (code == CKR_PIN_LEN_RANGE) {
        CK_ULONG minimum = 0;
        CK_ULONG maximum = 0;
        // Reading the limits can itself fail; the caller must then still see the refused PIN, not
        // the failed reading.
        try {
            minimum = minPinLength();
            maximum = maxPinLength();
        } catch (...) {
            throw refusal;
        }
        throw BadNewPinException(code, ErrorText{format(kLengthRange, minimum, maximum),
                                                 format(tr(kLengthRange), minimum, maximum)});
    }
    if (code == vondrel::pkcs11::CKR_INAPPROPRIATE_PIN) {
        std::uint8_t minimum = 0;
        try {
            minimum = pinPolicyMinLength();
        } catch (...) {
            throw refusal;
        }
        // With a minimum of 8, a PIN of 6 gets the text with the number, while one of 8 or more
        // falls through to the general refusal.
        if (newPin.size() < minimum) {
            // std::to_string promotes the one-byte number to int and gives digits, 8 as "8";
            // streamed as it is, a std::uint8_t would come out as a character.
            const std::string count = std::to_string(minimum);
            throw BadNewPinException(code, ErrorText{format(kPolicyMinimum, count), trFormat(kPolicyMinimum, count)});
        }
    }
    // The policy refused a PIN long enough for other reasons, or the token
    // gave another reason: the general text stays.
    throw refusal;
}

std::uint8_t TokenImpl::pinPolicyMinLength()
{
    return translated([&] {
        ensureSession();
        const vondrel::pkcs11::AttributeMap policyTemplate{
            TypedAttribute<AttributeType::class_>(vondrel::pkcs11::ObjectClass::hwFeature),
            TypedAttribute<AttributeType::hwFeatureType>(vondrel::pkcs11::HwFeatureType::vendorPinPolicy)};
        const std::vector<vondrel::pkcs11::Object> policies = session_->findObjects(policyTemplate);
        // None or several leave no single policy to read. When rethrowBadNewPin is the caller,
        // this exception is swallowed there and the original refusal goes out instead.
        if (policies.size() != 1) {
            throw KestrixException(ErrorText{kTokenGeneralError, tr(kTokenGeneralError)});
        }
        const vondrel::pkcs11::AttributeMap values =
            policies.front().getAttributeValues({AttributeType::vendorPinPolicyMinLength});
        // The cast relies on find giving back the attribute of the type asked for, or null when
        // there is none.
        const auto* minimum = static_cast<const TypedAttribute<AttributeType::vendorPinPolicyMinLength>*>(
            values.find(AttributeType::vendorPinPolicyMinLength));
        if (minimum == nullptr) {
            throw PinPolicyNotSupported();
        }
        return static_cast<std::uint8_t>(minimum->value);
    });
}

} // namespace Kestrix::details
