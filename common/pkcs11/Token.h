// The token a slot holds while it is inserted. A token that is removed stays
// a valid object that reports itself absent; one that comes back is a new
// Token.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "pkcs11/Cryptoki.h"
#include "pkcs11/FunctionLists.h"
#include "pkcs11/Session.h"
#include "pkcs11/TokenKind.h"
#include "pkcs11/VendorDefinitions.h"

namespace vondrel::pkcs11 {

class Token {
public:
    // Makes no module call.
    Token(const FunctionLists& functionLists, CK_SLOT_ID slotId, const CK_SLOT_INFO& slotInfo,
          std::string libraryPath);

    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;

    bool isPresent() const noexcept { return present_.load(std::memory_order_acquire); }
    void markAbsent() noexcept { present_.store(false, std::memory_order_release); }

    CK_SLOT_ID getSlotId() const noexcept { return slotId_; }
    const std::string& getSlotDescription() const noexcept { return slotDescription_; }
    const std::string& getLibraryPath() const noexcept { return libraryPath_; }
    const FunctionLists& getFunctionLists() const noexcept { return functionLists_; }

    // A session with CKF_SERIAL_SESSION added to the flags. A module that
    // says the token is gone marks it absent.
    Session openSession(CK_FLAGS flags);

    CK_TOKEN_INFO getTokenInfo() const;
    bool isMechanismSupported(CK_MECHANISM_TYPE mechanism) const;

    // The maker's extended list.
    bool hasExtendedFunctionList() const noexcept;
    ExtendedTokenInfo getExtendedTokenInfo() const;
    void callExtendedSlotFunction(const std::vector<unsigned char>& data, CK_ULONG value) const;

    // The other vendor's list.
    JcPinCounter getJcPinCounter(bool user) const;
    JcGostPinInfo getJcGostPinInfo() const;
    // Unblocks the user PIN; needs the administrator logged in.
    void callJcSlotFunction() const;

    // Computed once; a failure leaves nothing cached.
    const std::string& getId();
    TokenKind getKind(Session& session);

private:
    void requirePresent() const;
    TokenKind getVondrelKind(const CK_TOKEN_INFO& info, Session& session) const;

    const FunctionLists& functionLists_;
    const CK_SLOT_ID slotId_;
    const std::string slotDescription_;
    const std::string libraryPath_;
    std::atomic<bool> present_{true};

    std::mutex cacheMutex_;
    std::optional<std::string> id_;
    std::optional<TokenKind> kind_;
};

} // namespace vondrel::pkcs11
