// The token GOST key: signing and the VKO and KEG derivations by the GOST
// dealer with the private key object; the public key sits in the GOST
// primitives library for verification and key transport in software.
#include "p11/TokenKeys.h"

#include "base/CryptHandle.h"
#include "base/MakeNothrow.h"
#include "gostkeys/GostParamsets.h"
#include "keys/KeyBinding.h"
#include "p11/P11Dealers.h"
#include "p11/TokenKeyObjects.h"
#include "base/XtengErrors.h"
#include "vd_crypt_key.h"

#include <cstring>
#include <memory>

namespace vdengine {

namespace {

// Checked for VKO only; KEG input goes to the dealer without a length check here.
constexpr size_t kVkoUkmLength = 8;

// Runs private operations through the dealer and keeps the public key in software. The dealer is
// present even for a public-only key; the private object is null when the factory was given handle
// 0, so each private operation checks for it first.
class TokenGostKey final : public GostEcKey {
public:
    TokenGostKey(EC_KEY* key, int keyType, CryptKeyPtr cryptKey, std::unique_ptr<GostDealer> dealer,
                 std::unique_ptr<TokenGostKeyObject> privateKey)
        : GostEcKey(key, keyType, std::move(cryptKey)), dealer_(std::move(dealer)), privateKey_(std::move(privateKey))
    {
    }

    int sign(const unsigned char* digest, size_t digestLength, unsigned char* signature,
             size_t* signatureLength) override
    {
        if (!hasPrivateKey())
            return 0;
        return dealer_->sign(*privateKey_, digest, digestLength, signature, signatureLength);
    }

    int deriveVko(const GostDeriveInput& input, unsigned char* output, size_t* outputLength) override
    {
        if (!hasPrivateKey())
            return 0;
        if (input.ukmLength != kVkoUkmLength) {
            XTENG_RAISE(xteng::wrong_ukm_len);
            return 0;
        }
        return readOut(dealer_->deriveVko(*privateKey_, input), output, outputLength);
    }

    int deriveKeg(const GostDeriveInput& input, unsigned char* output, size_t* outputLength) override
    {
        if (!hasPrivateKey())
            return 0;
        return readOut(dealer_->deriveKeg(*privateKey_, input), output, outputLength);
    }

    // Without a private object there is nothing to detach, which counts as success.
    int invalidate() override { return privateKey_ == nullptr ? 1 : privateKey_->detach(); }

    // The public key has two holders: the primitives library's key and the EC key. Both must get
    // the same bytes, and a failure in the library stops before the EC key is changed.
    int setPublicKey(const unsigned char* publicKey, size_t length) override
    {
        const int status = vd_crypt_key_set(cryptKey(), publicKey, length, nullptr, 0, 1);
        if (status != VD_CRYPT_OK) {
            XTENG_RAISE_STATUS(status);
            return 0;
        }
        return vd_eng_set_ossl_pub_key_from_buf(ecKey(), publicKey, length);
    }

private:
    // Raises the error itself, so callers just return 0.
    bool hasPrivateKey() const
    {
        if (privateKey_ == nullptr) {
            XTENG_RAISE(xteng::could_not_find_private_key);
            return false;
        }
        return true;
    }

    // The derived key's value into the output, whose length is the one
    // expected; the key is destroyed on the token in every case.
    static int readOut(std::unique_ptr<SecretKey> secret, unsigned char* output, size_t* outputLength)
    {
        // A null secret means the derivation failed, so there is no value to read.
        if (secret == nullptr || outputLength == nullptr)
            return 0;
        const SecureBuffer value = secret->value();
        bool copied = false;
        // The caller states the expected length on entry and it must match exactly: with 32
        // expected, a 64-byte value is refused and nothing is copied. The length itself is never
        // changed.
        if (value && value.size() != *outputLength) {
            XTENG_RAISE(xteng::wrong_kek_len);
        } else if (value) {
            std::memcpy(output, value.data(), value.size());
            copied = true;
        }
        const int destroyed = secret->destroy();
        // A key that could not be destroyed on the token makes the whole derivation fail, so the
        // value already copied out is wiped too.
        if (copied && !destroyed)
            OPENSSL_cleanse(output, *outputLength);
        return copied && destroyed ? 1 : 0;
    }

    std::unique_ptr<GostDealer> dealer_;
    std::unique_ptr<TokenGostKeyObject> privateKey_;
};

} // namespace

// Reads the token objects, makes the library key for their parameter set, attaches the new object
// to the EC key and loads the public value last. Null is returned if any step fails.
GostEcKey* vd_eng_new_token_gost_key(EC_KEY* key, VD_ENG_P11_SESS* session, CK_OBJECT_HANDLE privateKey,
                                     CK_OBJECT_HANDLE publicKey)
{
    std::unique_ptr<TokenGostKeyObject> privateObject;
    // Handle 0 asks for a public-only key and is no error; any other handle must be readable.
    if (privateKey != 0) {
        privateObject = TokenGostKeyObject::create(session, privateKey);
        if (privateObject == nullptr)
            return nullptr;
    }
    std::unique_ptr<TokenGostPublicKeyObject> publicObject = TokenGostPublicKeyObject::create(session, publicKey);
    std::unique_ptr<GostDealer> dealer = publicObject != nullptr ? GostDealer::create(session) : nullptr;
    if (dealer == nullptr)
        return nullptr;
    // The private object, when there is one, decides the algorithm and parameter set; otherwise
    // the public object does, which works because it derives from the same class.
    const TokenGostKeyObject& named = privateObject != nullptr ? *privateObject : *publicObject;
    const int keyType = named.algorithmNid();
    const int paramset = named.paramsetNid();

    CryptKeyPtr cryptKey = vd_eng_new_gost_crypt_key(key, paramset);
    if (cryptKey == nullptr)
        return nullptr;
    // The new object takes over the library key, the dealer and the private object; the public
    // object stays here, since its value is still needed below.
    std::unique_ptr<TokenGostKey> made =
        makeNothrow<TokenGostKey>(key, keyType, std::move(cryptKey), std::move(dealer), std::move(privateObject));
    if (made == nullptr)
        return nullptr;
    if (!vd_eng_ec_key_set_key_object(key, made.get())) {
        XTENG_RAISE(ERR_R_INTERNAL_ERROR);
        return nullptr;
    }
    // The object's destructor detaches it and frees the library key.
    if (!made->setPublicKey(publicObject->value().data(), publicObject->value().size()))
        return nullptr;
    return made.release(); // the EC key owns it now
}

} // namespace vdengine
