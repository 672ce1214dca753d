// MGM authenticated decryption (RFC 9058) under a fixed key. The input
// gives the cipher and a way of cutting the text into calls (first byte),
// the tag length (second), the length of the associated data (third), then
// the nonce, the associated data, the ciphertext and the tag. Opening in
// one call and in pieces must agree; what opens must seal back to the same
// ciphertext and tag; and the ciphertext sealed as a plaintext must open
// to itself.
#include "GostFuzzKeys.h"
#include "FuzzInput.h"
#include "GostFuzzSupport.h"
#include "GostPrimitives.h"

#include "vd_crypt_modes.h"

#include <algorithm>
#include <cstdint>

using namespace gostfuzz;

namespace {

struct MgmInput {
    int type;
    unsigned cutSeed;
    Bytes nonce;
    Bytes aad;
    Bytes text;
    Bytes tag;
};

MgmInput parse(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const uint8_t selector = input.byte();
    MgmInput mgm{};
    mgm.type = (selector & 1) != 0 ? VD_CRYPT_MAGMA : VD_CRYPT_KUZNYECHIK;
    mgm.cutSeed = selector >> 1;
    const size_t tagLength = input.byte() % 17;
    const size_t aadLength = input.byte();
    mgm.nonce = input.take(mgm.type == VD_CRYPT_MAGMA ? 8 : 16);
    mgm.aad = input.take(aadLength);
    mgm.text = input.restBytes();
    const size_t cut = mgm.text.size() - std::min(tagLength, mgm.text.size());
    mgm.tag.assign(mgm.text.begin() + static_cast<long>(cut), mgm.text.end());
    mgm.text.resize(cut);
    return mgm;
}

vd_crypt_cipher_params paramsOf(const MgmInput& mgm)
{
    vd_crypt_cipher_params params{};
    params.mode = VD_CRYPT_MODE_MGM;
    params.iv = mgm.nonce.data();
    params.iv_len = mgm.nonce.size();
    params.aad = mgm.aad.empty() ? nullptr : mgm.aad.data();
    params.aad_len = mgm.aad.size();
    return params;
}

// Piece lengths from 1 to 23 bytes; seed 0 feeds everything in one call.
size_t pieceLength(unsigned seed, size_t index, size_t left)
{
    if (seed == 0)
        return left;
    return std::min(left, 1 + (seed * 31 + index * 17) % 23);
}

struct Result {
    int initStatus = VD_CRYPT_OK;
    int status = VD_CRYPT_OK;
    Bytes text;
    Bytes tag;
};

Result open(const MgmInput& mgm, unsigned cutSeed)
{
    Result result;
    CryptCipherPtr ctx = newCryptCipher(mgm.type);
    const vd_crypt_cipher_params params = paramsOf(mgm);
    result.initStatus = vd_crypt_decrypt_init(ctx.get(), kMgmKey, sizeof kMgmKey, &params);
    if (result.initStatus != VD_CRYPT_OK)
        return result;
    result.text.resize(mgm.text.size());
    for (size_t done = 0, index = 0; done < mgm.text.size(); ++index) {
        const size_t length = pieceLength(cutSeed, index, mgm.text.size() - done);
        result.status = vd_crypt_decrypt_update(ctx.get(), mgm.text.data() + done, result.text.data() + done, length);
        if (result.status != VD_CRYPT_OK)
            return result;
        done += length;
    }
    result.status = vd_crypt_decrypt_final(ctx.get(), mgm.tag.empty() ? nullptr : mgm.tag.data(), mgm.tag.size());
    return result;
}

Result seal(const MgmInput& mgm, const Bytes& plain)
{
    Result result;
    CryptCipherPtr ctx = newCryptCipher(mgm.type);
    const vd_crypt_cipher_params params = paramsOf(mgm);
    result.initStatus = vd_crypt_encrypt_init(ctx.get(), kMgmKey, sizeof kMgmKey, &params);
    if (result.initStatus != VD_CRYPT_OK)
        return result;
    result.text.resize(plain.size());
    result.status = plain.empty() ? VD_CRYPT_OK
                                  : vd_crypt_encrypt_update(ctx.get(), plain.data(), result.text.data(), plain.size());
    result.tag.resize(16);
    size_t tagLength = result.tag.size();
    if (result.status == VD_CRYPT_OK)
        result.status = vd_crypt_encrypt_final(ctx.get(), result.tag.data(), &tagLength);
    result.tag.resize(tagLength);
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const MgmInput mgm = parse(data, size);
    const Result whole = open(mgm, 0);
    const Result pieces = open(mgm, mgm.cutSeed);
    if (whole.initStatus != pieces.initStatus || whole.status != pieces.status
        || (whole.initStatus == VD_CRYPT_OK && whole.text != pieces.text))
        finding("opening in pieces and in one call disagree");
    if (whole.initStatus != VD_CRYPT_OK)
        return 0;

    if (whole.status == VD_CRYPT_OK) {
        const Result sealed = seal(mgm, whole.text);
        if (sealed.status != VD_CRYPT_OK || sealed.text != mgm.text
            || !std::equal(mgm.tag.begin(), mgm.tag.end(), sealed.tag.begin()))
            finding("an opened text does not seal back to the same ciphertext and tag");
    }

    const Result sealed = seal(mgm, mgm.text);
    if (sealed.initStatus != VD_CRYPT_OK || sealed.status != VD_CRYPT_OK)
        finding("a text that opens under the parameters cannot be sealed under them");
    MgmInput reopened = mgm;
    reopened.text = sealed.text;
    reopened.tag = sealed.tag;
    const Result back = open(reopened, mgm.cutSeed);
    if (back.status != VD_CRYPT_OK || back.text != mgm.text)
        finding("a sealed text does not open to itself");
    return 0;
}
