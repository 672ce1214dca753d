// The logon code's view of one inserted token: PIN login and changes, retry
// counters, PIN limits and policy, label and touch checks, certificates,
// key pairs and the suite's objects on the token. Every operation runs in the
// one read-write session the object owns; one object is used from one thread
// at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pkcs11/AttributeMap.h"
#include "pkcs11/Cryptoki.h"
#include "pkcs11/Object.h"
#include "pkcs11/TokenKind.h"
#include "utils/SecureString.h"

namespace Kestrix {

// Failures of the token arrive as the suite's exceptions (token/TokenExceptions.h)
// where the suite has a class for them, else as the token library's own.
class Token {
public:
    virtual ~Token() = default;

    // Objects are addressed by their CKA_ID bytes, the object id.
    using ObjectId = std::vector<std::uint8_t>;

    // Destroys the users description objects.
    virtual void deleteUsers() = 0;

    // The token's objects that match the template.
    virtual std::vector<vondrel::pkcs11::Object> findObjects(const vondrel::pkcs11::AttributeMap& attributes) = 0;

    // Certificates (PEM text) and key pairs by object id.
    virtual std::string certificate(const ObjectId& id) = 0;
    virtual void writeCertificate(const std::string& pem, const ObjectId& id) = 0;
    virtual std::string certificateLabel(const ObjectId& id) = 0;
    // Whole days until the certificate expires, -1 once it has.
    virtual int certificateDaysLeft(const ObjectId& id) = 0;
    virtual void deleteKeyPair(const ObjectId& id) = 0;
    // The id of the key pair whose public key is the certificate's.
    virtual ObjectId findKeyIdByCertificate(const std::string& pem) = 0;

    // The information record and the PIN lengths are read afresh on every
    // call; the identifier and the kind once per token.
    virtual CK_TOKEN_INFO tokenInfo() = 0;
    virtual std::string id() = 0;
    virtual std::string libraryPath() = 0;
    virtual CK_SLOT_ID slotId() = 0;
    virtual vondrel::pkcs11::TokenKind kind() = 0;
    virtual CK_ULONG minPinLength() = 0;
    // The minimum length the maker's PIN policy sets.
    virtual std::uint8_t pinPolicyMinLength() = 0;
    virtual CK_ULONG maxPinLength() = 0;

    // A wrong PIN says how many attempts are left where the token tells.
    // Already logged in: returns at once, without looking at the PIN.
    virtual void loginUser(const Utils::SecureString& pin) = 0;
    virtual void logout() = 0;
    virtual bool isUserLoggedIn() = 0;
    virtual void loginAdmin(const Utils::SecureString& pin) = 0;
    virtual bool isAdminLoggedIn() = 0;

    // These three need the administrator logged in.
    virtual void initUserPin(const Utils::SecureString& newPin) = 0;
    // For the maker's tokens.
    virtual void unblockUserPin() = 0;
    // For JaCarta PKI tokens.
    virtual void unblockJaCartaUserPin() = 0;

    // Empty where the token kind gives no count.
    virtual std::optional<CK_ULONG> userPinRetriesLeft() = 0;
    virtual std::optional<CK_ULONG> adminPinRetriesLeft() = 0;
    // The user PIN is still the one the token was given, to be changed.
    virtual bool isDefaultUserPin() = 0;
    // Needs the user logged in. The new PIN comes first.
    virtual void changePin(const Utils::SecureString& newPin, const Utils::SecureString& oldPin) = 0;

    // The strong password kept on the token for an object id: nothing when
    // none is kept or the user is not logged in (the object is private).
    // Writing needs the user logged in and replaces what was kept; deleting
    // where nothing is kept is BadTokenContent.
    virtual std::optional<Utils::SecureString> readStrongPassword(const ObjectId& id) = 0;
    virtual void writeStrongPassword(const Utils::SecureString& password, const ObjectId& id) = 0;
    virtual void deleteStrongPassword(const ObjectId& id) = 0;

    // The key pair of the id signs a fresh challenge that the certificate's
    // public key verifies.
    virtual bool checkChallenge(const std::string& pem, const ObjectId& id) = 0;

    // Labels that are blank or hold a colon are unusable.
    virtual bool hasValidLabel() = 0;
    virtual bool hasValidCertificateLabel(const ObjectId& id) = 0;
    // Private-key operations need a touch on the token first.
    virtual bool needsTouchConfirmation() = 0;
};

} // namespace Kestrix
