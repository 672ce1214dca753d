// A cipher context that lives for one key operation and is wiped and
// freed on every way out of it.
#pragma once

#include "vd_crypt_cipher.h"
#include "vd_crypt_modes.h"

namespace vdgost {

class ScopedCipher {
public:
    ScopedCipher() = default;
    ScopedCipher(const ScopedCipher&) = delete;
    ScopedCipher& operator=(const ScopedCipher&) = delete;
    ~ScopedCipher()
    {
        if (ctx_ != nullptr) {
            vd_crypt_cipher_reset(ctx_);
            vd_crypt_cipher_free(ctx_);
        }
    }

    int create(vd_crypt_ctx* handle, int type) { return vd_crypt_cipher_new(handle, type, &ctx_); }
    vd_crypt_cipher_ctx* get() const { return ctx_; }

private:
    vd_crypt_cipher_ctx* ctx_ = nullptr;
};

// Compares without an early exit.
inline bool sameBytes(const unsigned char* a, const unsigned char* b, size_t length)
{
    unsigned char difference = 0;
    for (size_t i = 0; i < length; ++i)
        difference |= a[i] ^ b[i];
    return difference == 0;
}

} // namespace vdgost
