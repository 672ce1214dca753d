// The GOST primitives library for the fuzz targets that call it directly:
// one handle for the process over a repeatable random stream, and owners
// of its cipher contexts.
#pragma once

#include "vd_crypt.h"
#include "vd_crypt_cipher.h"

#include <memory>

namespace gostfuzz {

struct CryptCipherFree {
    void operator()(vd_crypt_cipher_ctx* ctx) const;
};
using CryptCipherPtr = std::unique_ptr<vd_crypt_cipher_ctx, CryptCipherFree>;

// The handle, made on the first call; aborts when it cannot be made.
vd_crypt_ctx* cryptHandle();
// A cipher context of the type; aborts when it cannot be made.
CryptCipherPtr newCryptCipher(int type);

} // namespace gostfuzz
