// The key unwraps under fixed key-encryption keys: the GOST 28147-89 key
// wrap of RFC 4357 and the CryptoPro key wrap (UKM, encrypted key, MAC)
// with each S-box, and KImp15 with Magma and Kuznyechik (IV, export). The
// first byte picks the unwrap; for the RFC 4357 wraps the second gives the
// UKM length. What unwraps must wrap back to the same bytes, a refused
// unwrap leaves its documented output, and the input's key bytes wrapped
// must unwrap to themselves.
#include "GostFuzzKeys.h"
#include "FuzzInput.h"
#include "GostFuzzSupport.h"
#include "GostPrimitives.h"

#include "vd_crypt_keywrap.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

using namespace gostfuzz;

namespace {

constexpr int kGost89Types[] = {VD_CRYPT_GOST89_Z, VD_CRYPT_GOST89_CRYPTOPRO_A, VD_CRYPT_GOST89_CRYPTOPRO_B,
                                VD_CRYPT_GOST89_CRYPTOPRO_C, VD_CRYPT_GOST89_CRYPTOPRO_D};
constexpr size_t kKeySize = 32;

using Wrap = int (*)(vd_crypt_ctx*, int, const unsigned char*, size_t, const unsigned char*, size_t,
                     const unsigned char*, size_t, vd_crypt_wrapped_key*);
using Unwrap = int (*)(vd_crypt_ctx*, int, const unsigned char*, size_t, const vd_crypt_wrapped_key*, unsigned char*,
                       size_t);

void check4357(Wrap wrap, Unwrap unwrap, int type, FuzzInput& input)
{
    vd_crypt_wrapped_key wrapped{};
    wrapped.ukm_len = input.byte();
    const Bytes ukm = input.take(sizeof wrapped.ukm);
    const Bytes encrypted = input.take(sizeof wrapped.encrypted_key);
    const Bytes mac = input.take(sizeof wrapped.mac);
    std::copy(ukm.begin(), ukm.end(), wrapped.ukm);
    std::copy(encrypted.begin(), encrypted.end(), wrapped.encrypted_key);
    std::copy(mac.begin(), mac.end(), wrapped.mac);
    const size_t ukmLength = std::min<uint64_t>(wrapped.ukm_len, sizeof wrapped.ukm);

    unsigned char key[kKeySize];
    std::memset(key, 0xEE, sizeof key);
    const int status = unwrap(cryptHandle(), type, kKek, sizeof kKek, &wrapped, key, sizeof key);
    if (status == VD_CRYPT_OK) {
        vd_crypt_wrapped_key again{};
        if (wrap(cryptHandle(), type, kKek, sizeof kKek, key, sizeof key, wrapped.ukm, ukmLength, &again) != VD_CRYPT_OK
            || std::memcmp(again.encrypted_key, wrapped.encrypted_key, sizeof again.encrypted_key) != 0
            || std::memcmp(again.mac, wrapped.mac, sizeof again.mac) != 0)
            finding("an unwrapped key does not wrap back to the same encrypted key and MAC");
    } else if (status == VD_CRYPT_INVALID_KEY
               && std::any_of(key, key + sizeof key, [](unsigned char b) { return b != 0; })) {
        finding("a wrap refused for its MAC leaves bytes in the output");
    }

    // The encrypted key's bytes taken as a key to wrap.
    vd_crypt_wrapped_key made{};
    if (wrap(cryptHandle(), type, kKek, sizeof kKek, wrapped.encrypted_key, kKeySize, wrapped.ukm, ukmLength, &made)
        != VD_CRYPT_OK)
        return;
    unsigned char back[kKeySize] = {};
    if (unwrap(cryptHandle(), type, kKek, sizeof kKek, &made, back, sizeof back) != VD_CRYPT_OK
        || std::memcmp(back, wrapped.encrypted_key, sizeof back) != 0)
        finding("a wrapped key does not unwrap to itself");
}

// KImp15 and KExp15 under the fixed keys, the IV half a block.
int importKey(int type, const Bytes& exported, const Bytes& iv, unsigned char* key)
{
    return vd_crypt_kimp15(cryptHandle(), type, kKexp15MacKey, sizeof kKexp15MacKey, kKek, sizeof kKek,
                           exported.empty() ? iv.data() : exported.data(), exported.size(), iv.data(), iv.size(), key,
                           kKeySize);
}

int exportKey(int type, const unsigned char* key, const Bytes& iv, Bytes& exported)
{
    size_t length = exported.size();
    const int status = vd_crypt_kexp15(cryptHandle(), type, kKexp15MacKey, sizeof kKexp15MacKey, kKek, sizeof kKek,
                                       key, kKeySize, iv.data(), iv.size(), exported.data(), &length);
    exported.resize(std::min(length, exported.size()));
    return status;
}

void checkKimp15(int type, FuzzInput& input)
{
    const size_t n = type == VD_CRYPT_MAGMA ? 8 : 16;
    const Bytes iv = input.take(n / 2);
    const Bytes exported = input.restBytes();
    if (iv.size() != n / 2)
        return;
    unsigned char key[kKeySize];
    std::memset(key, 0xEE, sizeof key);
    if (importKey(type, exported, iv, key) == VD_CRYPT_OK) {
        Bytes again(exported.size());
        if (exportKey(type, key, iv, again) != VD_CRYPT_OK || again != exported)
            finding("an imported key does not export back to the same bytes");
    } else if (std::any_of(key, key + sizeof key, [](unsigned char b) { return b != 0xEE; })) {
        finding("a refused import touches its output");
    }

    // The export's first bytes taken as a key to export.
    if (exported.size() < kKeySize)
        return;
    Bytes made(n + kKeySize);
    if (exportKey(type, exported.data(), iv, made) != VD_CRYPT_OK)
        finding("a key cannot be exported");
    unsigned char back[kKeySize] = {};
    if (importKey(type, made, iv, back) != VD_CRYPT_OK || std::memcmp(back, exported.data(), sizeof back) != 0)
        finding("an exported key does not import to itself");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const uint8_t selector = input.byte();
    const int gost89Type = kGost89Types[(selector >> 2) % 5];
    switch (selector % 4) {
    case 0: check4357(vd_crypt_wrap_key_4357, vd_crypt_unwrap_key_4357, gost89Type, input); break;
    case 1: check4357(vd_crypt_wrap_key_cryptopro, vd_crypt_unwrap_key_cryptopro, gost89Type, input); break;
    case 2: checkKimp15(VD_CRYPT_MAGMA, input); break;
    default: checkKimp15(VD_CRYPT_KUZNYECHIK, input); break;
    }
    return 0;
}
