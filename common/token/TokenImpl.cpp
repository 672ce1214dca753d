// The token object's session, its information about the token, its object
// search, the label checks and the touch test.
#include "token/TokenImpl.h"

#include "token/LabelCheck.h"
#include "token/MakeToken.h"
#include "token/TranslatedCalls.h"

namespace Kestrix::details {

namespace {
// A colon would break the records that carry token and certificate labels.
constexpr const char* kLabelSeparator = ":";
} // namespace

std::shared_ptr<Token> makeToken(std::shared_ptr<vondrel::pkcs11::Token> token)
{
    return std::make_shared<TokenImpl>(std::move(token));
}

TokenImpl::TokenImpl(std::shared_ptr<vondrel::pkcs11::Token> token) : token_(std::move(token)) {}

// If opening throws, session_ stays empty and the next operation tries again. The session is
// read-write because creating and destroying token objects, as writeCertificate does, is refused
// in a read-only one.
void TokenImpl::ensureSession()
{
    if (!session_) {
        session_.emplace(token_->openSession(CKF_RW_SESSION));
    }
}

std::optional<CK_STATE> TokenImpl::sessionState()
{
    if (!session_) {
        return std::nullopt;
    }
    return session_->getState();
}

std::vector<vondrel::pkcs11::Object> TokenImpl::findObjects(const vondrel::pkcs11::AttributeMap& attributes)
{
    return translated([&] {
        ensureSession();
        return session_->findObjects(attributes);
    });
}

CK_TOKEN_INFO TokenImpl::tokenInfo()
{
    return translated([&] { return token_->getTokenInfo(); });
}

std::string TokenImpl::id()
{
    return translated([&] { return token_->getId(); });
}

std::string TokenImpl::libraryPath()
{
    return token_->getLibraryPath();
}

CK_SLOT_ID TokenImpl::slotId()
{
    return token_->getSlotId();
}

vondrel::pkcs11::TokenKind TokenImpl::kind()
{
    // Unlike tokenInfo() and id(), this needs a session and so may open the first one.
    return translated([&] {
        ensureSession();
        return token_->getKind(*session_);
    });
}

CK_ULONG TokenImpl::minPinLength()
{
    // Going through tokenInfo() gives a fresh value and the same error translation.
    return tokenInfo().ulMinPinLen;
}

CK_ULONG TokenImpl::maxPinLength()
{
    return tokenInfo().ulMaxPinLen;
}

bool TokenImpl::isDefaultUserPin()
{
    return (tokenInfo().flags & CKF_USER_PIN_TO_BE_CHANGED) != 0;
}

bool TokenImpl::hasValidLabel()
{
    const CK_TOKEN_INFO info = tokenInfo();
    // PKCS#11 pads this fixed 32-byte field with blanks and does not end it with a null, so the
    // length is given explicitly; the padding is still in the string that isBadLabel sees.
    const std::string label(reinterpret_cast<const char*>(info.label), sizeof info.label);
    return !isBadLabel(label, kLabelSeparator);
}

bool TokenImpl::hasValidCertificateLabel(const ObjectId& id)
{
    // False speaks only of the label: when the id has no certificate, or several, certificateLabel
    // throws instead.
    return !isBadLabel(certificateLabel(id), kLabelSeparator);
}

// Not translated: callers see the token library's own failure.
bool TokenImpl::needsTouchConfirmation()
{
    // The flag is read through the extended functions, so a token library without them is reported
    // as needing no touch.
    if (!token_->hasExtendedFunctionList()) {
        return false;
    }
    return (token_->getExtendedTokenInfo().flags() & vondrel::pkcs11::ExtendedTokenInfo::kTouchConfirmationFlag) != 0;
}

} // namespace Kestrix::details
