#include "GostPrimitives.h"

#include "vd_crypt_modes.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace gostfuzz {

namespace {

// xorshift64: the library seeds its generator from it, and a run that
// crashed must run the same way again.
int repeatableRandom(unsigned char* buffer, size_t length)
{
    static uint64_t state = 0x9E3779B97F4A7C15ULL;
    for (size_t i = 0; i < length; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        buffer[i] = static_cast<unsigned char>(state);
    }
    return 0;
}

struct HandleFree {
    void operator()(vd_crypt_ctx* handle) const { vd_crypt_free(handle); }
};

std::unique_ptr<vd_crypt_ctx, HandleFree> makeHandle()
{
    const vd_crypt_callbacks callbacks{repeatableRandom, nullptr, nullptr, nullptr};
    vd_crypt_ctx* handle = nullptr;
    if (vd_crypt_new(&callbacks, &handle) != VD_CRYPT_OK) {
        std::fprintf(stderr, "The GOST primitives' handle cannot be made\n");
        std::abort();
    }
    return std::unique_ptr<vd_crypt_ctx, HandleFree>(handle);
}

} // namespace

void CryptCipherFree::operator()(vd_crypt_cipher_ctx* ctx) const
{
    vd_crypt_cipher_reset(ctx);
    vd_crypt_cipher_free(ctx);
}

vd_crypt_ctx* cryptHandle()
{
    static const std::unique_ptr<vd_crypt_ctx, HandleFree> handle = makeHandle();
    return handle.get();
}

CryptCipherPtr newCryptCipher(int type)
{
    vd_crypt_cipher_ctx* ctx = nullptr;
    if (vd_crypt_cipher_new(cryptHandle(), type, &ctx) != VD_CRYPT_OK) {
        std::fprintf(stderr, "A GOST cipher context cannot be made\n");
        std::abort();
    }
    return CryptCipherPtr(ctx);
}

} // namespace gostfuzz
