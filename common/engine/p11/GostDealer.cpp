// The GOST dealer: GOST R 34.10 signatures, VKO and KEG key agreement,
// random bytes and GOST digests on the token.
#include "p11/P11Dealers.h"

#include "p11/P11Mechanisms.h"
#include "base/XtengErrors.h"

#include <openssl/crypto.h>
#include <openssl/obj_mac.h>

#include <cstring>

namespace vdengine {

namespace {

// Writes the low 32 bits, lowest byte first: 64 becomes 40 00 00 00.
void putLittleEndian32(unsigned char* out, size_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char>(value >> (8 * i));
}

} // namespace

int GostDealer::random(unsigned char* buffer, size_t length)
{
    SessionLock lock(session());
    if (!lock.locked())
        return 0;
    const int generated = vd_eng_p11_sess_generate_random(session(), buffer, static_cast<CK_ULONG>(length));
    // unlock stands first so that it runs even when generation failed; success needs both.
    return lock.unlock() && generated ? 1 : 0;
}

int GostDealer::sign(const TokenKeyObject& key, const unsigned char* digest, size_t digestLength,
                     unsigned char* signature, size_t* signatureLength)
{
    // The mechanism and the length of 64 suit the 256-bit keys; the 512-bit case below replaces
    // both together.
    CK_MECHANISM mechanism{CKM_GOSTR3410, nullptr, 0};
    // Twice the curve's length: s then r.
    size_t expectedLength = 64;
    switch (key.algorithmNid()) {
    case NID_id_GostR3410_2001:
    case NID_id_GostR3410_2012_256: break;
    case NID_id_GostR3410_2012_512:
        mechanism.mechanism = kMechGost2012_512Sign;
        expectedLength = 128;
        break;
    default: XTENG_RAISE(xteng::wrong_key); return 0;
    }
    // Tested here because the length is read on the next statement, before the token is called.
    if (signatureLength == nullptr) {
        XTENG_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // The call overwrites *signatureLength, so the original capacity is kept for the cleansing.
    // With a 128-byte buffer and an answer of 32 bytes for a 512-bit key, the length becomes 0 and
    // all 128 bytes are wiped.
    const size_t room = *signatureLength;
    int signedOnToken =
        vd_eng_p11_sign_on_token(session(), mechanism, key, digest, digestLength, signature, signatureLength);
    // Any other length under CKR_OK leaves part of the buffer unwritten or
    // holds no signature at all.
    if (signedOnToken && signature != nullptr && *signatureLength != expectedLength) {
        XTENG_RAISE(xteng::pkcs11_device_error);
        *signatureLength = 0;
        // Sends the wrong-length case through the same cleansing as a failed call.
        signedOnToken = 0;
    }
    if (!signedOnToken && signature != nullptr)
        OPENSSL_cleanse(signature, room);
    return signedOnToken;
}

// The common end of deriveVko and deriveKeg. It works under the lock its caller already took and
// hands that lock on with the new handle, so the session stays locked between the derivation and
// the taking of the result.
std::unique_ptr<SecretKey> GostDealer::derive(SessionLock& lock, const TokenKeyObject& key, CK_MECHANISM& mechanism,
                                              CK_KEY_TYPE resultType)
{
    CK_OBJECT_CLASS secretClass = CKO_SECRET_KEY;
    CK_BBOOL no = CK_FALSE;
    // Sensitivity and extractability are not set here, unlike in EcdsaDealer::derive, so the
    // token's own defaults apply.
    CK_ATTRIBUTE attributes[] = {{CKA_CLASS, &secretClass, sizeof secretClass},
                                 {CKA_KEY_TYPE, &resultType, sizeof resultType},
                                 {CKA_TOKEN, &no, sizeof no}};
    CK_OBJECT_HANDLE handle = 0;
    const int derived = vd_eng_p11_sess_derive_key(session(), &mechanism, key.handle(), attributes, 3, &handle);
    if (derived && handle == 0)
        XTENG_RAISE(xteng::wrong_data_from_token);
    return vd_eng_p11_take_derived(lock, session(), derived, handle);
}

std::unique_ptr<SecretKey> GostDealer::deriveVko(const TokenKeyObject& key, const GostDeriveInput& input)
{
    SessionLock lock(session());
    if (!lock.locked())
        return nullptr;
    // Both parameter forms are declared outside the switch because mechanism points into one of
    // them until derive returns.
    GostR3410DeriveParams params2001{};
    SecureBuffer params2012;
    CK_MECHANISM mechanism{};
    switch (key.algorithmNid()) {
    case NID_id_GostR3410_2001:
        params2001 = {CKD_NULL, const_cast<unsigned char*>(input.peerPublicKey),
                      static_cast<CK_ULONG>(input.peerPublicKeyLength), const_cast<unsigned char*>(input.ukm),
                      static_cast<CK_ULONG>(input.ukmLength)};
        mechanism = {CKM_GOSTR3410_DERIVE, &params2001, sizeof params2001};
        break;
    case NID_id_GostR3410_2012_256:
    case NID_id_GostR3410_2012_512: {
        // 1, the public key's length and the key, the UKM's length and the
        // UKM; the numbers 4 bytes little-endian.
        params2012 = SecureBuffer(input.peerPublicKeyLength + input.ukmLength + 12);
        if (!params2012) {
            XTENG_RAISE(ERR_R_MALLOC_FAILURE);
            return nullptr;
        }
        unsigned char* cursor = params2012.data();
        // With a 64-byte key and an 8-byte UKM the block has 84 bytes: the number 1 at 0, the
        // key's length at 4, the key at 8, the UKM's length at 72 and the UKM at 76.
        putLittleEndian32(cursor, 1);
        putLittleEndian32(cursor + 4, input.peerPublicKeyLength);
        std::memcpy(cursor + 8, input.peerPublicKey, input.peerPublicKeyLength);
        // Moves past the two numbers and the key, so the cursor now stands at the UKM's length.
        cursor += 8 + input.peerPublicKeyLength;
        putLittleEndian32(cursor, input.ukmLength);
        std::memcpy(cursor + 4, input.ukm, input.ukmLength);
        mechanism = {kMechVko2012, params2012.data(), static_cast<CK_ULONG>(params2012.size())};
        break;
    }
    default: XTENG_RAISE(xteng::wrong_key); return nullptr;
    }
    return derive(lock, key, mechanism, CKK_GOST28147);
}

std::unique_ptr<SecretKey> GostDealer::deriveKeg(const TokenKeyObject& key, const GostDeriveInput& input)
{
    SessionLock lock(session());
    if (!lock.locked())
        return nullptr;
    // KEG is offered for the two 2012 key sizes; a 2001 key is refused although deriveVko takes
    // it.
    if (key.algorithmNid() != NID_id_GostR3410_2012_256 && key.algorithmNid() != NID_id_GostR3410_2012_512) {
        XTENG_RAISE(xteng::wrong_key);
        return nullptr;
    }
    // The standard ECDH structure carries the UKM in its shared-data fields and the peer's key in
    // its public-data fields.
    CK_ECDH1_DERIVE_PARAMS params{CKD_NULL, static_cast<CK_ULONG>(input.ukmLength),
                                  const_cast<unsigned char*>(input.ukm),
                                  static_cast<CK_ULONG>(input.peerPublicKeyLength),
                                  const_cast<unsigned char*>(input.peerPublicKey)};
    CK_MECHANISM mechanism{kMechKeg, &params, sizeof params};
    return derive(lock, key, mechanism, kKeyTypeKegResult);
}

int GostDealer::digest(int nid, const unsigned char* data, size_t length, unsigned char* output, size_t capacity)
{
    // The mechanism for NIDs other than the two tested below.
    CK_MECHANISM mechanism{kMechStreebog256, nullptr, 0};
    if (nid == NID_id_GostR3411_94)
        mechanism.mechanism = CKM_GOSTR3411;
    else if (nid == NID_id_GostR3411_2012_512)
        mechanism.mechanism = kMechStreebog512;
    SessionLock lock(session());
    if (!lock.locked())
        return 0;
    // In: the capacity of output; out: the length the token wrote, compared with the algorithm's
    // size further down.
    CK_ULONG outputLength = static_cast<CK_ULONG>(capacity);
    // The && keeps C_Digest from running when no digest operation was started.
    int digested = vd_eng_p11_sess_digest_init(session(), &mechanism)
        && vd_eng_p11_sess_digest(session(), const_cast<unsigned char*>(data), static_cast<CK_ULONG>(length), output,
                                  &outputLength);
    // A digest shorter than its algorithm's leaves the rest of the output
    // unwritten.
    const CK_ULONG digestSize = nid == NID_id_GostR3411_2012_512 ? 64 : 32;
    if (digested && outputLength != digestSize) {
        XTENG_RAISE(xteng::pkcs11_device_error);
        digested = 0;
    }
    // The session is unlocked even after a failed digest, and a failed unlock also makes the
    // result 0.
    return lock.unlock() && digested ? 1 : 0;
}

} // namespace vdengine
