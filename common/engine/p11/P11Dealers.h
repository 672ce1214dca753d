// The dealers: the token's private-key operations by mechanism, one dealer
// per key family, each over one engine session reference. A null dealer
// pointer stands for a key without private part.
#pragma once

#include "base/MakeNothrow.h"
#include "gostkeys/GostEcKey.h"
#include "p11/P11Object.h"
#include "p11/RandMethod.h"
#include "keys/RsaKeyObject.h"
#include "base/XtengErrors.h"

#include <memory>

namespace vdengine {

// A dealer over a new reference of the session; null with the reason raised.
template <class Dealer>
std::unique_ptr<Dealer> vd_eng_new_dealer(VD_ENG_P11_SESS* session)
{
    SessionRef reference = SessionRef::share(session);
    if (!reference)
        return nullptr;
    return makeNothrow<Dealer>(std::move(reference));
}

// GOST R 34.10 signing, VKO and KEG agreement, random bytes and digests.
class GostDealer final : public RandomSource, public EngineAllocated {
public:
    // Over a new reference of the session; null on failure.
    static std::unique_ptr<GostDealer> create(VD_ENG_P11_SESS* session)
    {
        return vd_eng_new_dealer<GostDealer>(session);
    }
    std::unique_ptr<GostDealer> copy() const { return create(session_.get()); }
    // Over the reference given; the factories take a new one.
    explicit GostDealer(SessionRef session) : session_(std::move(session)) {}
    VD_ENG_P11_SESS* session() const { return session_.get(); }

    int random(unsigned char* buffer, size_t length) override;
    // Signs a digest the caller computed: CKM_GOSTR3410 for 811 and 979,
    // the vendor's 512-bit mechanism for 980. A signature written is
    // exactly twice the curve's length (64 or 128 bytes), else
    // pkcs11_device_error; a failed signing leaves the buffer cleansed.
    int sign(const TokenKeyObject& key, const unsigned char* digest, size_t digestLength, unsigned char* signature,
             size_t* signatureLength);
    // The agreed key as a session object on the token, or null.
    std::unique_ptr<SecretKey> deriveVko(const TokenKeyObject& key, const GostDeriveInput& input);
    std::unique_ptr<SecretKey> deriveKeg(const TokenKeyObject& key, const GostDeriveInput& input);
    // The digest of the NID (809, 982, 983) computed on the token into
    // output, whose capacity is given.
    int digest(int nid, const unsigned char* data, size_t length, unsigned char* output, size_t capacity);

private:
    std::unique_ptr<SecretKey> derive(SessionLock& lock, const TokenKeyObject& key, CK_MECHANISM& mechanism,
                                      CK_KEY_TYPE resultType);

    SessionRef session_;
};

class EcdsaDealer final : public EngineAllocated {
public:
    static std::unique_ptr<EcdsaDealer> create(VD_ENG_P11_SESS* session)
    {
        return vd_eng_new_dealer<EcdsaDealer>(session);
    }
    // Over the session of another dealer.
    static std::unique_ptr<EcdsaDealer> create(const EcdsaDealer& other) { return create(other.session()); }
    // Over the reference given; the factories take a new one.
    explicit EcdsaDealer(SessionRef session) : session_(std::move(session)) {}
    VD_ENG_P11_SESS* session() const { return session_.get(); }

    // The token's raw signature: r then s, of equal length.
    int sign(const TokenKeyObject& key, const unsigned char* digest, size_t digestLength, unsigned char* signature,
             size_t* signatureLength);
    // ECDH with an uncompressed peer point; the secret stays on the token.
    std::unique_ptr<SecretKey> derive(const unsigned char* peerPoint, size_t peerPointLength,
                                      const TokenKeyObject& key);

private:
    SessionRef session_;
};

class RsaDealer final : public EngineAllocated {
public:
    static std::unique_ptr<RsaDealer> create(VD_ENG_P11_SESS* session) { return vd_eng_new_dealer<RsaDealer>(session); }
    // Over the reference given; the factories take a new one.
    explicit RsaDealer(SessionRef session) : session_(std::move(session)) {}
    VD_ENG_P11_SESS* session() const { return session_.get(); }

    // The mechanism of a padding (1, 3, 4, 6); pkcs11_mechanism_invalid
    // for any other. The parameters point into the record.
    static int mechanism(const PaddingRecord& padding, CK_MECHANISM& mechanism);

    int sign(const TokenKeyObject& key, const unsigned char* input, size_t inputLength, unsigned char* output,
             size_t* outputLength, const PaddingRecord& padding);
    int decrypt(const TokenKeyObject& key, const unsigned char* input, size_t inputLength, unsigned char* output,
                size_t* outputLength, const PaddingRecord& padding);

private:
    int run(const TokenKeyObject& key, const unsigned char* input, size_t inputLength, unsigned char* output,
            size_t* outputLength, const PaddingRecord& padding, bool decrypting);

    SessionRef session_;
};

// A signing or decryption call that may leave the operation pending (a
// length query, a buffer too small): the call, then the ending of what is
// left pending. Runs under the caller's session lock. 1/0.
using P11OutputCall = int (*)(VD_ENG_P11_SESS*, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR);
int vd_eng_p11_finishing_call(VD_ENG_P11_SESS* session, P11OutputCall call, const unsigned char* input,
                              size_t inputLength, unsigned char* output, size_t* outputLength);

// C_SignInit with the mechanism and the key, then the finishing call of
// C_Sign, under the session lock. 1/0.
int vd_eng_p11_sign_on_token(VD_ENG_P11_SESS* session, CK_MECHANISM& mechanism, const TokenKeyObject& key,
                             const unsigned char* digest, size_t digestLength, unsigned char* signature,
                             size_t* signatureLength);

} // namespace vdengine
