// One open PKCS#11 session on a token's slot, closed when the value goes
// away. Move-only; a moved-from session holds no handle.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "pkcs11/AttributeMap.h"
#include "pkcs11/Cryptoki.h"
#include "pkcs11/FunctionLists.h"
#include "pkcs11/Object.h"
#include "utils/SecureString.h"

namespace vondrel::pkcs11 {

// Values of CK_SESSION_INFO's state, as getState reports them.
struct SessionState {
    static constexpr CK_STATE publicRO = CKS_RO_PUBLIC_SESSION;
    static constexpr CK_STATE userRO = CKS_RO_USER_FUNCTIONS;
    static constexpr CK_STATE publicRW = CKS_RW_PUBLIC_SESSION;
    static constexpr CK_STATE userRW = CKS_RW_USER_FUNCTIONS;
    static constexpr CK_STATE soRW = CKS_RW_SO_FUNCTIONS;
};

class Session {
public:
    // Opens the session with CKF_SERIAL_SESSION added to the flags.
    Session(const FunctionLists& functionLists, CK_SLOT_ID slotId, CK_FLAGS flags);
    ~Session();

    Session(Session&& other) noexcept;
    // Closes the session this value held before taking over the other's.
    Session& operator=(Session&& other) noexcept;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const FunctionLists& getFunctionLists() const noexcept { return *functionLists_; }
    // For the calls that have no member here (signing, verification).
    CK_SESSION_HANDLE getHandle() const noexcept { return handle_; }

    // userType: CKU_USER or CKU_SO.
    void login(const Utils::SecureString& pin, CK_USER_TYPE userType);
    void logout();
    void setPin(const Utils::SecureString& newPin, const Utils::SecureString& oldPin);
    void initPin(const Utils::SecureString& pin);

    CK_SESSION_INFO getSessionInfo() const;
    CK_STATE getState() const;

    void destroyObject(CK_OBJECT_HANDLE object);

    // Entries of the maker's extended list; without the list they throw
    // FunctionNotSupportedException.
    void callExtendedSessionFunction();
    void callExtendedSessionFunction2(const std::vector<unsigned char>& data);
    std::string getExtendedText();

    Object createObject(const AttributeMap& attributes);
    // The public key first.
    std::pair<Object, Object> generateKeyPair(const AttributeMap& publicKeyTemplate,
                                              const AttributeMap& privateKeyTemplate,
                                              CK_MECHANISM_PTR mechanism);

    // The matching objects in the order the module returns them.
    std::vector<Object> findObjects(const AttributeMap& attributes);
    // The X.509 certificates stored under the id, else under the id
    // followed by "_E", else by "_S"; with the id they were found under.
    std::pair<std::vector<Object>, std::vector<unsigned char>>
    findCertificatesById(const std::vector<unsigned char>& id);

private:
    void close() noexcept;

    const FunctionLists* functionLists_;
    CK_SESSION_HANDLE handle_ = CK_INVALID_HANDLE;
};

} // namespace vondrel::pkcs11
