// The token EC key: ECDSA and ECDH by the ECDSA dealer with the private key
// object (whose handle may be 0: then the token refuses).
#include "p11/TokenKeys.h"

#include "base/MakeNothrow.h"
#include "keys/KeyBinding.h"
#include "p11/P11Dealers.h"
#include "p11/TokenKeyObjects.h"
#include "base/XtengErrors.h"

#include <openssl/crypto.h>
#include <openssl/ec.h>

#include <memory>

namespace vdengine {

namespace {

// Binds an EC key to its private key object on the token. Both factory paths give it a dealer and
// a private object, even for handle 0, so the methods use them without a null check.
class TokenEcKey final : public EcdsaKeyObject {
public:
    TokenEcKey(EC_KEY* key, int keyType, int curveNid, std::unique_ptr<EcdsaDealer> dealer,
               std::unique_ptr<TokenEcKeyObject> privateKey)
        : EcdsaKeyObject(key, keyType, curveNid), dealer_(std::move(dealer)), privateKey_(std::move(privateKey))
    {
    }
    ~TokenEcKey() override
    {
        // The EC key may hold no object, if attaching failed, or a different one by now; only this
        // object's own attachment may be undone.
        if (vd_eng_ec_key_get_key_object(ecKey()) == this)
            vd_eng_ec_key_detach(ecKey());
    }

    // Kept apart from the constructor because binding can fail, and the factory has to see that
    // result.
    int attach() { return bind(); }

    int sign(const unsigned char* digest, size_t digestLength, unsigned char* buffer, size_t* bufferLength,
             ECDSA_SIG** signature) override;
    int derive(unsigned char** secret, size_t* secretLength, const EC_POINT* peer, const EC_KEY* key) override;
    std::unique_ptr<EcdsaKeyObject> duplicate(EC_KEY* destination) override;
    int invalidate() override { return privateKey_->detach(); }

private:
    std::unique_ptr<EcdsaDealer> dealer_;
    std::unique_ptr<TokenEcKeyObject> privateKey_;
};

// Has the token sign into the caller's buffer, then splits the raw r and s there into a new
// ECDSA_SIG. The buffer is therefore working space as well as output, and the caller owns the
// signature returned through the last parameter.
int TokenEcKey::sign(const unsigned char* digest, size_t digestLength, unsigned char* buffer, size_t* bufferLength,
                     ECDSA_SIG** signature)
{
    if (signature == nullptr || buffer == nullptr || bufferLength == nullptr)
        return 0;
    // The dealer replaces the length with that of the answer, so the full size is kept here for
    // wiping the whole buffer later.
    const size_t room = *bufferLength;
    if (!dealer_->sign(*privateKey_, digest, digestLength, buffer, bufferLength))
        return 0;
    // r then s, each as long as the group's order: any other length under
    // CKR_OK is no signature of this key.
    const EC_GROUP* group = EC_KEY_get0_group(ecKey());
    // Rounds the order up to whole bytes: 256 bits give 32, so the answer must be 64 bytes; 521
    // bits give (521 + 7) / 8 = 66, so 132. A missing group gives 0 and is refused below.
    const size_t half = group != nullptr ? (static_cast<size_t>(EC_GROUP_order_bits(group)) + 7) / 8 : 0;
    if (half == 0 || *bufferLength != 2 * half) {
        OPENSSL_cleanse(buffer, room);
        XTENG_RAISE(xteng::wrong_data_from_token);
        return 0;
    }
    BignumPtr r(BN_bin2bn(buffer, static_cast<int>(half), nullptr));
    BignumPtr s(BN_bin2bn(buffer + half, static_cast<int>(half), nullptr));
    EcdsaSigPtr made(ECDSA_SIG_new());
    if (r == nullptr || s == nullptr || made == nullptr || !ECDSA_SIG_set0(made.get(), r.get(), s.get())) {
        XTENG_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // ECDSA_SIG_set0 took over both numbers, so the pointers must let go of them or they would be
    // freed twice. On the failure path above they still own them.
    r.release();
    s.release();
    *signature = made.release();
    return 1;
}

// Sends the peer's point to the token, which leaves the shared secret as a key object there; its
// value is read, copied for the caller and the object destroyed. The group comes from the key
// passed in, while the private key is this object's own.
int TokenEcKey::derive(unsigned char** secret, size_t* secretLength, const EC_POINT* peer, const EC_KEY* key)
{
    const EC_GROUP* group = EC_KEY_get0_group(key);
    if (secret == nullptr || secretLength == nullptr || peer == nullptr || group == nullptr) {
        XTENG_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // The first call, without a buffer, only measures. An uncompressed point on a 256-bit curve
    // takes 1 + 32 + 32 = 65 bytes.
    const size_t pointLength = EC_POINT_point2oct(group, peer, POINT_CONVERSION_UNCOMPRESSED, nullptr, 0, nullptr);
    SecureBuffer point(pointLength);
    if (pointLength == 0 || !point
        || EC_POINT_point2oct(group, peer, POINT_CONVERSION_UNCOMPRESSED, point.data(), pointLength, nullptr)
            != pointLength) {
        XTENG_RAISE(ERR_R_EC_LIB);
        return 0;
    }
    std::unique_ptr<SecretKey> shared = dealer_->derive(point.data(), pointLength, *privateKey_);
    if (shared == nullptr)
        return 0;
    SecureBuffer value = shared->value();
    // The copy is made with OpenSSL's allocator, so the caller can release it with OPENSSL_free.
    unsigned char* copy = value ? static_cast<unsigned char*>(OPENSSL_memdup(value.data(), value.size())) : nullptr;
    if (value && copy == nullptr)
        XTENG_RAISE(ERR_R_MALLOC_FAILURE);
    // The secret must not stay on the token, whatever came of the read.
    const int destroyed = shared->destroy();
    // If the object could not be destroyed, the copy is wiped and withheld even though the read
    // succeeded. The outputs are set only after this check.
    if (copy == nullptr || !destroyed) {
        OPENSSL_clear_free(copy, value.size());
        return 0;
    }
    *secret = copy;
    *secretLength = value.size();
    return 1;
}

// The duplicate gets its own private object and dealer but keeps the same token handle, key type
// and curve. It is not attached to the destination here.
std::unique_ptr<EcdsaKeyObject> TokenEcKey::duplicate(EC_KEY* destination)
{
    std::unique_ptr<TokenEcKeyObject> privateKey = privateKey_->copy();
    std::unique_ptr<EcdsaDealer> dealer = privateKey != nullptr ? EcdsaDealer::create(*dealer_) : nullptr;
    if (dealer == nullptr)
        return nullptr;
    return makeNothrow<TokenEcKey>(destination, keyType(), curveNid(), std::move(dealer), std::move(privateKey));
}

} // namespace

// Builds the token objects and the dealer first, and touches the EC key only once they all exist.
EcdsaKeyObject* vd_eng_new_token_ec_key(EC_KEY* key, VD_ENG_P11_SESS* session, CK_OBJECT_HANDLE privateKey,
                                        CK_OBJECT_HANDLE publicKey)
{
    std::unique_ptr<TokenEcKeyObject> privateObject = TokenEcKeyObject::create(session, privateKey);
    if (privateObject == nullptr)
        return nullptr;
    std::unique_ptr<TokenEcPublicKeyObject> publicObject = TokenEcPublicKeyObject::create(session, publicKey);
    std::unique_ptr<EcdsaDealer> dealer = publicObject != nullptr ? EcdsaDealer::create(session) : nullptr;
    if (dealer == nullptr)
        return nullptr;
    // The key type and curve come from the public object, because a private object with handle 0
    // reports 0 for both.
    std::unique_ptr<TokenEcKey> made = makeNothrow<TokenEcKey>(
        key, publicObject->algorithmNid(), publicObject->curveNid(), std::move(dealer), std::move(privateObject));
    if (made == nullptr)
        return nullptr;
    // Destroying the object on a later failure detaches it again.
    if (!made->attach() || !made->setPublicPointFromDer(publicObject->point().data(), publicObject->point().size()))
        return nullptr;
    if (EC_KEY_get0_private_key(key) == nullptr) {
        // A zero private value makes the crypto library treat the key as
        // private; the token holds the real one.
        BignumPtr zero(BN_new());
        if (zero != nullptr)
            EC_KEY_set_private_key(key, zero.get());
    }
    return made.release(); // the EC key owns it now
}

} // namespace vdengine
