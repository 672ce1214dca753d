#include "p11/P11Object.h"

#include "base/MakeNothrow.h"
#include "base/XtengErrors.h"

namespace vdengine {

int TokenObject::detach()
{
    SessionLock lock(session());
    if (!lock.locked())
        return 0;
    handle_ = 0;
    return lock.unlock();
}

int TokenObject::destroy()
{
    SessionLock lock(session());
    if (!lock.locked())
        return 0;
    const int destroyed = vd_eng_p11_sess_destroy_object(session(), handle_);
    if (destroyed)
        handle_ = 0;
    return lock.unlock() && destroyed ? 1 : 0;
}

SecureBuffer TokenObject::readAttribute(CK_ATTRIBUTE_TYPE type) const
{
    CK_ATTRIBUTE query{type, nullptr, 0};
    if (!vd_eng_p11_sess_get_attribute_value(session(), handle_, &query, 1))
        return {};
    // Every value read here is one a key cannot do without.
    if (query.ulValueLen == 0) {
        XTENG_RAISE(xteng::pkcs11_attribute_value_invalid);
        return {};
    }
    SecureBuffer bytes(query.ulValueLen);
    if (!bytes) {
        XTENG_RAISE(ERR_R_MALLOC_FAILURE);
        return {};
    }
    query.pValue = bytes.data();
    if (!vd_eng_p11_sess_get_attribute_value(session(), handle_, &query, 1))
        return {};
    // Fewer bytes than announced leave the rest of the buffer unwritten.
    if (query.ulValueLen != bytes.size()) {
        XTENG_RAISE(xteng::pkcs11_device_error);
        return {};
    }
    return bytes;
}

int TokenObject::readUlong(CK_ATTRIBUTE_TYPE type, CK_ULONG& value) const
{
    CK_ATTRIBUTE query{type, &value, sizeof value};
    return vd_eng_p11_sess_get_attribute_value(session(), handle_, &query, 1);
}

std::unique_ptr<SecretKey> SecretKey::create(VD_ENG_P11_SESS* session, CK_OBJECT_HANDLE handle)
{
    SessionRef reference = SessionRef::share(session);
    if (!reference)
        return nullptr;
    return makeNothrow<SecretKey>(std::move(reference), handle);
}

SecureBuffer SecretKey::value() const
{
    SessionLock lock(session());
    if (!lock.locked())
        return {};
    SecureBuffer bytes = readAttribute(CKA_VALUE);
    if (!lock.unlock())
        return {};
    return bytes;
}

std::unique_ptr<SecretKey> vd_eng_p11_take_derived(SessionLock& lock, VD_ENG_P11_SESS* session, int derived,
                                                   CK_OBJECT_HANDLE handle)
{
    // After a failed C_DeriveKey the handle names nothing made for us: it
    // is neither read nor destroyed (it may name another object).
    if (!derived || handle == 0) {
        lock.unlock();
        return nullptr;
    }
    std::unique_ptr<SecretKey> secret = SecretKey::create(session, handle);
    if (secret == nullptr) {
        // Still under the lock; a refusal is on the queue with its reason.
        vd_eng_p11_sess_destroy_object(session, handle);
        lock.unlock();
        return nullptr;
    }
    if (!lock.unlock()) {
        // A key that cannot be handed out goes, under the lock taken anew;
        // a failure to take it or to destroy is on the queue too.
        secret->destroy();
        return nullptr;
    }
    return secret;
}

} // namespace vdengine
