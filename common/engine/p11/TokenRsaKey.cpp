// The token RSA key: signing and decryption by the RSA dealer with the
// private key object; without one, both fail with
// could_not_find_private_key. A signature or raw block of any length but
// the modulus's, or a padded message too long for its padding, fails with
// wrong_data_from_token; a failed operation leaves the caller's buffer
// cleansed.
#include "p11/TokenKeys.h"

#include "base/MakeNothrow.h"
#include "keys/KeyBinding.h"
#include "p11/P11Dealers.h"
#include "p11/TokenKeyObjects.h"
#include "base/XtengErrors.h"

#include <openssl/crypto.h>
#include <openssl/rsa.h>

#include <memory>

namespace vdengine {

namespace {

class TokenRsaKey final : public RsaKeyObject {
public:
    TokenRsaKey(RSA* rsa, std::unique_ptr<RsaDealer> dealer, std::unique_ptr<TokenRsaKeyObject> privateKey)
        : RsaKeyObject(rsa, NID_rsaEncryption), dealer_(std::move(dealer)), privateKey_(std::move(privateKey))
    {
    }
    ~TokenRsaKey() override
    {
        if (vd_eng_rsa_get_key_object(rsa()) == this)
            vd_eng_rsa_detach(rsa());
    }

    int attach() { return bind(); }

    int sign(const unsigned char* tbs, size_t tbsLength, unsigned char* signature, size_t* signatureLength,
             const PaddingRecord& padding) override
    {
        if (!hasPrivateKey())
            return 0;
        if (signature == nullptr || signatureLength == nullptr)
            return dealer_->sign(*privateKey_, tbs, tbsLength, signature, signatureLength, padding);
        const size_t room = *signatureLength;
        const int signedOnToken = dealer_->sign(*privateKey_, tbs, tbsLength, signature, signatureLength, padding);
        // PKCS #1, PSS and raw signatures are all as long as the modulus:
        // a shorter answer under CKR_OK is no signature of this key.
        return checked(signedOnToken, signedOnToken && *signatureLength == modulusLength(), signature,
                       signatureLength, room);
    }

    int decrypt(unsigned char* output, size_t* outputLength, const unsigned char* input, size_t inputLength,
                const PaddingRecord& padding) override
    {
        if (!hasPrivateKey())
            return 0;
        if (output == nullptr || outputLength == nullptr)
            return dealer_->decrypt(*privateKey_, input, inputLength, output, outputLength, padding);
        const size_t room = *outputLength;
        const int decrypted = dealer_->decrypt(*privateKey_, input, inputLength, output, outputLength, padding);
        // A raw block is as long as the modulus; a padded message is
        // shorter by at least PKCS #1's 11 bytes (OAEP's overhead is
        // larger still), down to none at all.
        const bool possible = padding.padding == RSA_NO_PADDING ? *outputLength == modulusLength()
                                                                : *outputLength + 11 <= modulusLength();
        return checked(decrypted, decrypted && possible, output, outputLength, room);
    }

    int invalidate() override { return privateKey_ == nullptr ? 1 : privateKey_->detach(); }

private:
    bool hasPrivateKey() const
    {
        if (privateKey_ == nullptr || dealer_ == nullptr) {
            XTENG_RAISE(xteng::could_not_find_private_key);
            return false;
        }
        return true;
    }

    size_t modulusLength() const { return static_cast<size_t>(RSA_size(rsa())); }

    // The token's answer, taken only when it succeeded with a length the
    // operation can give; otherwise nothing of it stays in the buffer.
    static int checked(int done, bool possible, unsigned char* output, size_t* outputLength, size_t room)
    {
        if (done && !possible) {
            XTENG_RAISE(xteng::wrong_data_from_token);
            done = 0;
        }
        if (!done) {
            OPENSSL_cleanse(output, room);
            *outputLength = 0;
        }
        return done;
    }

    std::unique_ptr<RsaDealer> dealer_;
    std::unique_ptr<TokenRsaKeyObject> privateKey_;
};

} // namespace

RsaKeyObject* vd_eng_new_token_rsa_key(RSA* rsa, VD_ENG_P11_SESS* session, CK_OBJECT_HANDLE privateKey,
                                       CK_OBJECT_HANDLE publicKey)
{
    std::unique_ptr<TokenRsaPublicKeyObject> publicObject = TokenRsaPublicKeyObject::create(session, publicKey);
    if (publicObject == nullptr)
        return nullptr;
    BignumPtr modulus(BN_dup(publicObject->modulus()));
    BignumPtr exponent(BN_dup(publicObject->exponent()));
    if (modulus == nullptr || exponent == nullptr || !RSA_set0_key(rsa, modulus.get(), exponent.get(), nullptr)) {
        XTENG_RAISE(ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    modulus.release();
    exponent.release();
    publicObject.reset();

    std::unique_ptr<TokenRsaKeyObject> privateObject;
    std::unique_ptr<RsaDealer> dealer;
    if (privateKey != 0) {
        privateObject = TokenRsaKeyObject::create(session, privateKey);
        dealer = privateObject != nullptr ? RsaDealer::create(session) : nullptr;
        if (dealer == nullptr)
            return nullptr;
    }
    std::unique_ptr<TokenRsaKey> key = makeNothrow<TokenRsaKey>(rsa, std::move(dealer), std::move(privateObject));
    if (key == nullptr || !key->attach())
        return nullptr;
    return key.release(); // the RSA key owns it now
}

} // namespace vdengine
