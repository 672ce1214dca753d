// Token objects: an engine session reference and an object handle. Secret
// keys (a derivation's result) add their value; the token key objects of
// the key pairs add the key's algorithm.
#pragma once

#include "base/OsslPtr.h"
#include "p11/P11Session.h"

#include <memory>

namespace vdengine {

class TokenObject : public EngineAllocated {
public:
    TokenObject(SessionRef session, CK_OBJECT_HANDLE handle) : session_(std::move(session)), handle_(handle) {}
    TokenObject(const TokenObject&) = delete;
    TokenObject& operator=(const TokenObject&) = delete;
    virtual ~TokenObject() = default;

    VD_ENG_P11_SESS* session() const { return session_.get(); }
    // 0 after detach or destroy. Read it under the session lock.
    CK_OBJECT_HANDLE handle() const { return handle_; }

    // Forgets the handle; nothing on the token changes. The unlock's result.
    int detach();
    // Destroys the object on the token. 1 when that and the unlock worked.
    int destroy();

    // Attribute reads; the caller holds the session lock. An empty buffer
    // on failure, an empty value (pkcs11_attribute_value_invalid) included.
    SecureBuffer readAttribute(CK_ATTRIBUTE_TYPE type) const;
    int readUlong(CK_ATTRIBUTE_TYPE type, CK_ULONG& value) const;

private:
    SessionRef session_;
    CK_OBJECT_HANDLE handle_;
};

// A key a derivation left on the token.
class SecretKey final : public TokenObject {
public:
    using TokenObject::TokenObject;
    // Over a new reference of the session; null on failure.
    static std::unique_ptr<SecretKey> create(VD_ENG_P11_SESS* session, CK_OBJECT_HANDLE handle);
    // CKA_VALUE, read under the lock; empty on failure.
    SecureBuffer value() const;
};

// The private or public half of a key pair as the dealers see it.
class TokenKeyObject : public TokenObject {
public:
    using TokenObject::TokenObject;
    virtual int algorithmNid() const = 0;
};

// Releases the lock of a derivation and wraps its result: none when
// C_DeriveKey failed (derived 0) or gave handle 0. A result that cannot be
// handed out (the wrapper or the unlock failed) is destroyed on the token
// under the session lock.
std::unique_ptr<SecretKey> vd_eng_p11_take_derived(SessionLock& lock, VD_ENG_P11_SESS* session, int derived,
                                                   CK_OBJECT_HANDLE handle);

} // namespace vdengine
