// The token object over the token library's token in its slot.
#pragma once

#include <memory>
#include <optional>

#include "pkcs11/Session.h"
#include "pkcs11/Token.h"
#include "token/Token.h"
#include "token/TokenExceptions.h"

namespace Kestrix::details {

class TokenImpl final : public Token {
public:
    explicit TokenImpl(std::shared_ptr<vondrel::pkcs11::Token> token);
    ~TokenImpl() override = default;

    TokenImpl(const TokenImpl&) = delete;
    TokenImpl& operator=(const TokenImpl&) = delete;

    std::vector<TokenUserDesc> readUsers() override;
    void writeUsers(const std::vector<TokenUserDesc>& users) override;
    void deleteUsers() override;
    std::vector<vondrel::pkcs11::Object> findObjects(const vondrel::pkcs11::AttributeMap& attributes) override;
    std::string certificate(const ObjectId& id) override;
    void writeCertificate(const std::string& pem, const ObjectId& id) override;
    std::string certificateLabel(const ObjectId& id) override;
    int certificateDaysLeft(const ObjectId& id) override;
    void deleteKeyPair(const ObjectId& id) override;
    ObjectId findKeyIdByCertificate(const std::string& pem) override;
    CK_TOKEN_INFO tokenInfo() override;
    std::string id() override;
    std::string libraryPath() override;
    CK_SLOT_ID slotId() override;
    vondrel::pkcs11::TokenKind kind() override;
    CK_ULONG minPinLength() override;
    std::uint8_t pinPolicyMinLength() override;
    CK_ULONG maxPinLength() override;
    void loginUser(const Utils::SecureString& pin) override;
    void logout() override;
    bool isUserLoggedIn() override;
    void loginAdmin(const Utils::SecureString& pin) override;
    bool isAdminLoggedIn() override;
    void initUserPin(const Utils::SecureString& newPin) override;
    void unblockUserPin() override;
    void unblockJaCartaUserPin() override;
    std::optional<CK_ULONG> userPinRetriesLeft() override;
    std::optional<CK_ULONG> adminPinRetriesLeft() override;
    bool isDefaultUserPin() override;
    void changePin(const Utils::SecureString& newPin, const Utils::SecureString& oldPin) override;
    std::optional<Utils::SecureString> readStrongPassword(const ObjectId& id) override;
    void writeStrongPassword(const Utils::SecureString& password, const ObjectId& id) override;
    void deleteStrongPassword(const ObjectId& id) override;
    EVP_PKEY* generateKeyPair(KeyAlgorithm algorithm, const ObjectId& id) override;
    bool checkChallenge(const std::string& pem, const ObjectId& id) override;
    bool hasValidLabel() override;
    bool hasValidCertificateLabel(const ObjectId& id) override;
    bool needsTouchConfirmation() override;

private:
    // Opens the session on first need; it is never reopened, so a token
    // that was removed keeps failing.
    void ensureSession();
    // The session's state, without opening a session: none while there is
    // no session, which is nobody logged in.
    std::optional<CK_STATE> sessionState();
    // The one certificate under the id (or its "_E" or "_S" variant);
    // none or several are BadTokenContent. Needs the session open.
    vondrel::pkcs11::Object singleCertificate(const ObjectId& id);
    // Throws the refusal of a new PIN again, with the token's limits in
    // its text where the refusal allows.
    [[noreturn]] void rethrowBadNewPin(const BadNewPinException& refusal, const Utils::SecureString& newPin);

    std::shared_ptr<vondrel::pkcs11::Token> token_;
    std::optional<vondrel::pkcs11::Session> session_;
};

} // namespace Kestrix::details
