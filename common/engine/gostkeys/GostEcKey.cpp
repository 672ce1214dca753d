// The GOST EC key family: verification and key agreement over the library
// key's public key; the private-key operations belong to the members.
#include "gostkeys/GostEcKey.h"

#include "gostkeys/GostSignCtx.h"
#include "keys/KeyBinding.h"
#include "base/OsslPtr.h"
#include "base/XtengErrors.h"
#include "vd_crypt_key.h"

#include <openssl/obj_mac.h>

#include <algorithm>
#include <cstring>

namespace vdengine {

// Detaches only if the EC key still points at this object, so destroying a replaced object doesn't
// cut off its successor. The EC key is read here, so it must still be valid at this point.
GostEcKey::~GostEcKey()
{
    if (vd_eng_ec_key_get_key_object(ecKey_) == this)
        vd_eng_ec_key_detach(ecKey_);
}

// This and the other private-key or key-changing operations below refuse by default; a member that
// supports one overrides it.
int GostEcKey::sign(const unsigned char*, size_t, unsigned char*, size_t*)
{
    return vd_eng_function_not_permitted();
}

int GostEcKey::deriveKeg(const GostDeriveInput&, unsigned char*, size_t*)
{
    return vd_eng_function_not_permitted();
}

int GostEcKey::deriveVko(const GostDeriveInput&, unsigned char*, size_t*)
{
    return vd_eng_function_not_permitted();
}

int GostEcKey::generate()
{
    return vd_eng_function_not_permitted();
}

int GostEcKey::setPublicKey(const unsigned char*, size_t)
{
    return vd_eng_function_not_permitted();
}

int GostEcKey::setPrivateKey(const BIGNUM*)
{
    return vd_eng_function_not_permitted();
}

int GostEcKey::verify(const unsigned char* digest, size_t digestLength, const unsigned char* signature,
                      size_t signatureLength)
{
    // The signature is s || r big-endian; the library reads r || s
    // little-endian, the same bytes reversed.
    SecureBuffer reversed(signatureLength);
    if (!reversed)
        return -1;
    // Reversing everything swaps the halves and their byte order at once: in a 64-byte signature
    // the last byte of r moves from 63 to 0, and the first byte of s from 0 to 63.
    std::reverse_copy(signature, signature + signatureLength, reversed.data());
    const int status = vd_crypt_verify(cryptKey(), digest, digestLength, reversed.data(), signatureLength);
    if (status == VD_CRYPT_OK)
        return 1;
    if (status == VD_CRYPT_INVALID_SIGNATURE)
        return 0;
    XTENG_RAISE_STATUS(status);
    return -1;
}

// With a null key only the needed length is reported. Otherwise keyLength carries the buffer's
// capacity in and the key's length out.
int GostEcKey::derive(EVP_PKEY_CTX* ctx, unsigned char* key, size_t* keyLength)
{
    const GostSignCtxData* data = vd_eng_gost_sign_ctx_data(ctx);
    if (data == nullptr || keyLength == nullptr) {
        XTENG_RAISE(ERR_R_INTERNAL_ERROR);
        return 0;
    }
    // The context's cipher decides both derivation and size: NID_kuznyechik_ctr takes KEG and 64
    // bytes, so a 32-byte buffer is refused, while GOST 28147-89 takes VKO and 32.
    const bool keg = data->cipherNid == NID_kuznyechik_ctr || data->cipherNid == NID_magma_ctr;
    const size_t length = keg ? 64 : 32;
    if (key == nullptr) {
        *keyLength = length;
        return 1;
    }
    if (*keyLength < length) {
        XTENG_RAISE(xteng::buffer_too_small);
        return 0;
    }
    *keyLength = length;

    // Zeroed first because the fill copies only the UKM bytes present and leaves the rest of the
    // array as it was.
    GostDeriveInput input{};
    if (!vd_eng_fill_derive_input(ctx, *data, input))
        return 0;
    // Any result but 1, negative ones included, becomes 0 for the caller.
    const int derived = keg ? deriveKeg(input, key, keyLength) : deriveVko(input, key, keyLength);
    if (derived != 1) {
        XTENG_RAISE(ERR_R_INTERNAL_ERROR);
        return 0;
    }
    return 1;
}

int vd_eng_fill_derive_input(EVP_PKEY_CTX* ctx, const GostSignCtxData& data, GostDeriveInput& input)
{
    // The input has room for 32 UKM bytes only.
    if (data.ukm.size() > sizeof input.ukm) {
        XTENG_RAISE(xteng::wrong_ukm_len);
        return 0;
    }
    // An empty UKM is not an error: nothing is copied and the length becomes the buffer's size.
    if (data.ukm)
        std::memcpy(input.ukm, data.ukm.data(), data.ukm.size());
    input.ukmLength = data.ukm.size();
    EC_KEY* peer = vd_eng_pkey_ec_key(EVP_PKEY_CTX_get0_peerkey(ctx));
    if (peer == nullptr)
        return 0;
    // Goes in as the capacity, 128 bytes, which is just enough for x || y of a 512-bit key at 64
    // bytes each.
    input.peerPublicKeyLength = sizeof input.peerPublicKey;
    return vd_eng_public_key_to_buf(peer, input.peerPublicKey, &input.peerPublicKeyLength);
}

} // namespace vdengine
