/*
 * Does the GOST key, signature, digest and key-agreement work of the test token by wrapping the
 * vd_crypt library. Callers turn a DER parameter set into a curve number with curveOf and pass
 * that number to the rest. A key object is made for one operation and freed when it ends, while
 * one library handle is shared by the process. Byte strings go in and out little-endian as the
 * library has them, except signatures, which sign and verify reverse. Errors leave as a CK_RV
 * through fail and require, and the code chosen tells whether the key, the parameter or the
 * library was at fault.
 */
#include "testtoken/gost/GostCrypto.h"

#include <algorithm>
#include <array>
#include <memory>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "testtoken/module/Failure.h"
#include "vd_crypt_digest.h"
#include "vd_crypt_key.h"

namespace TestToken::Gost {

namespace {

struct ParamSet {
    Bytes der;
    int curve;
};

// 1.2.643.2.2.35.x, 1.2.643.2.2.36.x and the TC 26 sets 1.2.643.7.1.2.1.y.x.
const std::array<ParamSet, 12>& paramSets()
{
    // Several identifiers lead to one curve: VD_CRYPT_CRYPTOPRO_A stands in three rows, so a curve
    // number cannot be turned back into the identifier a key was made with. A new row also needs
    // the array size raised.
    static const std::array<ParamSet, 12> sets{{
        {{0x06, 0x07, 0x2A, 0x85, 0x03, 0x02, 0x02, 0x23, 0x01}, VD_CRYPT_CRYPTOPRO_A},
        {{0x06, 0x07, 0x2A, 0x85, 0x03, 0x02, 0x02, 0x23, 0x02}, VD_CRYPT_CRYPTOPRO_B},
        {{0x06, 0x07, 0x2A, 0x85, 0x03, 0x02, 0x02, 0x23, 0x03}, VD_CRYPT_CRYPTOPRO_C},
        {{0x06, 0x07, 0x2A, 0x85, 0x03, 0x02, 0x02, 0x24, 0x00}, VD_CRYPT_CRYPTOPRO_A},
        {{0x06, 0x07, 0x2A, 0x85, 0x03, 0x02, 0x02, 0x24, 0x01}, VD_CRYPT_CRYPTOPRO_C},
        {{0x06, 0x09, 0x2A, 0x85, 0x03, 0x07, 0x01, 0x02, 0x01, 0x01, 0x01}, VD_CRYPT_TC26_256_A},
        {{0x06, 0x09, 0x2A, 0x85, 0x03, 0x07, 0x01, 0x02, 0x01, 0x01, 0x02}, VD_CRYPT_CRYPTOPRO_A},
        {{0x06, 0x09, 0x2A, 0x85, 0x03, 0x07, 0x01, 0x02, 0x01, 0x01, 0x03}, VD_CRYPT_CRYPTOPRO_B},
        {{0x06, 0x09, 0x2A, 0x85, 0x03, 0x07, 0x01, 0x02, 0x01, 0x01, 0x04}, VD_CRYPT_CRYPTOPRO_C},
        {{0x06, 0x09, 0x2A, 0x85, 0x03, 0x07, 0x01, 0x02, 0x01, 0x02, 0x01}, VD_CRYPT_TC26_512_A},
        {{0x06, 0x09, 0x2A, 0x85, 0x03, 0x07, 0x01, 0x02, 0x01, 0x02, 0x02}, VD_CRYPT_TC26_512_B},
        {{0x06, 0x09, 0x2A, 0x85, 0x03, 0x07, 0x01, 0x02, 0x01, 0x02, 0x03}, VD_CRYPT_TC26_512_C},
    }};
    return sets;
}

int randomFill(unsigned char* buffer, std::size_t length)
{
    // RAND_bytes returns 1 for success, while this callback returns 0 for it, so the result is
    // turned round.
    return RAND_bytes(buffer, static_cast<int>(length)) == 1 ? 0 : 1;
}

struct HandleFree {
    void operator()(vd_crypt_ctx* handle) const { vd_crypt_free(handle); }
};
struct KeyFree {
    void operator()(vd_crypt_key_ctx* key) const { vd_crypt_key_free(key); }
};
using KeyPtr = std::unique_ptr<vd_crypt_key_ctx, KeyFree>;

// One library handle for the process, seeded from OpenSSL's generator.
vd_crypt_ctx* handle()
{
    // Made once, at the first call, even when several threads arrive together. If that attempt
    // fails, the null pointer stays, and later calls fail with CKR_FUNCTION_FAILED without trying
    // again.
    static const std::unique_ptr<vd_crypt_ctx, HandleFree> shared = [] {
        const vd_crypt_callbacks callbacks{randomFill, nullptr, nullptr, nullptr};
        vd_crypt_ctx* made = nullptr;
        return std::unique_ptr<vd_crypt_ctx, HandleFree>(vd_crypt_new(&callbacks, &made) == VD_CRYPT_OK ? made
                                                                                                        : nullptr);
    }();
    require(shared != nullptr, CKR_FUNCTION_FAILED);
    return shared.get();
}

// Secret bytes held for one computation are wiped when it ends.
struct Wiped {
    Bytes bytes;
    explicit Wiped(std::size_t size) : bytes(size) {}
    // Wipes the buffer held at the end, not necessarily the one made by the constructor: keg
    // starts with size 0 and assigns the secret later. Copying is deleted so that no second buffer
    // escapes the wipe.
    ~Wiped() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
    Wiped(const Wiped&) = delete;
    Wiped& operator=(const Wiped&) = delete;
};

KeyPtr newKey(int curve)
{
    vd_crypt_key_ctx* key = nullptr;
    if (vd_crypt_key_new(handle(), VD_CRYPT_KEY_GOSTR3410, curve, &key) != VD_CRYPT_OK)
        fail(CKR_FUNCTION_FAILED);
    // From here the KeyPtr owns the key, so it is freed even when a later step throws.
    return KeyPtr(key);
}

// Loads a private key for sign and vko, which use a key the token already holds, so a misfit is
// reported as an inconsistent key type. publicKeyOf takes the same steps but blames the attribute
// value, because there the value is new input.
KeyPtr privateKeyObject(int curve, const Bytes& privateKey)
{
    KeyPtr key = newKey(curve);
    require(privateKey.size() == coordinateLength(curve), CKR_KEY_TYPE_INCONSISTENT);
    if (vd_crypt_key_set(key.get(), nullptr, 0, privateKey.data(), privateKey.size(), 1) != VD_CRYPT_OK)
        fail(CKR_KEY_TYPE_INCONSISTENT);
    return key;
}

int digestType(Digest type)
{
    switch (type) {
    case Digest::gostR3411_94: return VD_CRYPT_GOSTR3411_94_CRYPTOPRO;
    case Digest::streebog256: return VD_CRYPT_STREEBOG_256;
    case Digest::streebog512: return VD_CRYPT_STREEBOG_512;
    }
    // Reached when type holds a number outside the enumeration, which a cast can produce.
    fail(CKR_MECHANISM_INVALID);
}

} // namespace

int curveOf(const Bytes& paramSetDer)
{
    // The whole encoding is compared, tag and length bytes included, so a bare identifier body or
    // an empty string gives 0.
    for (const ParamSet& set : paramSets())
        if (set.der == paramSetDer)
            return set.curve;
    return 0;
}

std::size_t coordinateLength(int curve)
{
    return vd_crypt_paramset_key_size(curve);
}

Bytes publicKeyOf(int curve, const Bytes& privateKey)
{
    require(privateKey.size() == coordinateLength(curve), CKR_ATTRIBUTE_VALUE_INVALID);
    KeyPtr key = newKey(curve);
    // No public part is passed in; the library works it out from the private value, and it is read
    // back below.
    if (vd_crypt_key_set(key.get(), nullptr, 0, privateKey.data(), privateKey.size(), 1) != VD_CRYPT_OK)
        fail(CKR_ATTRIBUTE_VALUE_INVALID);
    Bytes publicKey(2 * coordinateLength(curve));
    std::size_t length = publicKey.size();
    if (vd_crypt_key_get_public(key.get(), publicKey.data(), &length) != VD_CRYPT_OK)
        fail(CKR_FUNCTION_FAILED);
    return publicKey;
}

KeyPair generate(int curve)
{
    KeyPtr key = newKey(curve);
    if (vd_crypt_key_generate(key.get()) != VD_CRYPT_OK)
        fail(CKR_FUNCTION_FAILED);
    KeyPair pair{Bytes(coordinateLength(curve)), Bytes(2 * coordinateLength(curve))};
    std::size_t privateLength = pair.privateKey.size();
    std::size_t publicLength = pair.publicKey.size();
    if (vd_crypt_key_get_private(key.get(), pair.privateKey.data(), &privateLength) != VD_CRYPT_OK
        || vd_crypt_key_get_public(key.get(), pair.publicKey.data(), &publicLength) != VD_CRYPT_OK) {
        // The private half may already have been written when reading the public half fails, so it
        // is wiped before the exception. On success the caller has the duty to wipe it, as
        // addGostKeyPair does.
        OPENSSL_cleanse(pair.privateKey.data(), pair.privateKey.size());
        fail(CKR_FUNCTION_FAILED);
    }
    return pair;
}

Bytes sign(int curve, const Bytes& privateKey, const Bytes& digest)
{
    // The digest must be as long as a coordinate: 32 bytes on a 256-bit curve, 64 on a 512-bit
    // one. A 32-byte digest with a 512-bit key is refused, not padded.
    require(digest.size() == coordinateLength(curve), CKR_DATA_LEN_RANGE);
    KeyPtr key = privateKeyObject(curve, privateKey);
    Bytes signature(2 * coordinateLength(curve));
    std::size_t length = signature.size();
    if (vd_crypt_sign(key.get(), digest.data(), digest.size(), signature.data(), &length) != VD_CRYPT_OK)
        fail(CKR_FUNCTION_FAILED);
    // The library writes r || s little-endian; reversed whole, that is s || r big-endian.
    std::reverse(signature.begin(), signature.end());
    return signature;
}

bool verify(int curve, const Bytes& publicKey, const Bytes& digest, const Bytes& signature)
{
    const std::size_t length = coordinateLength(curve);
    // Wrong lengths count as a signature that does not match and give false. A public key the
    // library rejects is an error of the key and throws instead.
    if (digest.size() != length || signature.size() != 2 * length)
        return false;
    KeyPtr key = newKey(curve);
    if (vd_crypt_key_set(key.get(), publicKey.data(), publicKey.size(), nullptr, 0, 1) != VD_CRYPT_OK)
        fail(CKR_KEY_TYPE_INCONSISTENT);
    // Undoes the reversal done in sign, so the two must change together. The digest is passed as
    // it is in both.
    const Bytes reversed(signature.rbegin(), signature.rend());
    return vd_crypt_verify(key.get(), digest.data(), digest.size(), reversed.data(), reversed.size()) == VD_CRYPT_OK;
}

Bytes digest(Digest type, const Bytes& data)
{
    const int library = digestType(type);
    Bytes output(vd_crypt_digest_size(library));
    vd_crypt_digest(library, data.data(), data.size(), output.data());
    return output;
}

Bytes vko(Digest type, int curve, const Bytes& privateKey, const Bytes& peerPublicKey, const Bytes& ukm)
{
    KeyPtr key = privateKeyObject(curve, privateKey);
    Bytes output(vd_crypt_digest_size(digestType(type)));
    std::size_t length = output.size();
    const int status = vd_crypt_vko(digestType(type), key.get(), peerPublicKey.data(), peerPublicKey.size(),
                                    ukm.empty() ? nullptr : ukm.data(), ukm.size(), output.data(), &length);
    // The private key was already accepted by privateKeyObject, so a complaint about a key, length
    // or argument is put down to the peer's key or the UKM, which come from the mechanism
    // parameter.
    switch (status) {
    case VD_CRYPT_OK: break;
    case VD_CRYPT_INVALID_LENGTH:
    case VD_CRYPT_INVALID_KEY:
    case VD_CRYPT_INVALID_ARGUMENT: fail(CKR_MECHANISM_PARAM_INVALID);
    default: fail(CKR_FUNCTION_FAILED);
    }
    // Cuts the buffer to the bytes the library says it wrote.
    output.resize(length);
    return output;
}

Bytes keg(int curve, const Bytes& privateKey, const Bytes& peerPublicKey, const Bytes& ukm)
{
    const bool wide = coordinateLength(curve) == 64;
    // A 512-bit curve uses UKM bytes 0 to 15, a 256-bit one bytes 0 to 23. Longer input is
    // accepted and the rest ignored.
    require(ukm.size() >= (wide ? 16u : 24u), CKR_MECHANISM_PARAM_INVALID);
    // Takes the first 16 bytes in reverse order: the range starts at byte 15 and ends with byte 0.
    const Bytes vkoUkm(ukm.rend() - 16, ukm.rend());
    if (wide)
        return vko(Digest::streebog512, curve, privateKey, peerPublicKey, vkoUkm);

    Wiped shared(0);
    shared.bytes = vko(Digest::streebog256, curve, privateKey, peerPublicKey, vkoUkm);
    static constexpr char kLabel[] = "kdf tree";
    Bytes data(kLabel, kLabel + sizeof kLabel); // with its terminating 00
    // Bytes 16 to 23 follow the label as the seed, so data is 9 + 8 = 17 bytes. With the 64 bytes
    // asked for below, both branches give a result of the same length.
    data.insert(data.end(), ukm.begin() + 16, ukm.begin() + 24);
    Bytes output(64);
    if (vd_crypt_kdf_tree(handle(), shared.bytes.data(), shared.bytes.size(), data.data(), data.size(), 1,
                          output.size(), 0, output.size(), output.data())
        != VD_CRYPT_OK)
        fail(CKR_FUNCTION_FAILED);
    return output;
}

} // namespace TestToken::Gost
