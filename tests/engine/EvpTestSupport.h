// Owners and small runners for the tests of the engine's digests, MACs and
// ciphers through EVP.
#pragma once

#include "EngineTestSupport.h"
#include "base/XtengErrors.h"
#include "vd_engine.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace enginetest {

struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
struct Asn1TypeFree {
    void operator()(ASN1_TYPE* type) const { ASN1_TYPE_free(type); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;
using Asn1Type = std::unique_ptr<ASN1_TYPE, Asn1TypeFree>;

// The reason of the oldest error of the engine's library (0: none); empties
// the queue.
inline int engineReason()
{
    return firstReason(ERR_XTENG_library());
}

// Cuts a length into the given chunk sizes, repeated, the last one short.
inline std::vector<size_t> chunksOf(size_t length, std::vector<size_t> pattern)
{
    std::vector<size_t> chunks;
    for (size_t i = 0, left = length; left > 0; ++i) {
        const size_t take = std::min(left, pattern[i % pattern.size()]);
        chunks.push_back(take);
        left -= take;
    }
    return chunks;
}

inline Bytes bytesOf(size_t length, unsigned seed)
{
    Bytes data(length);
    for (size_t i = 0; i < length; ++i)
        data[i] = static_cast<unsigned char>((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
    return data;
}

} // namespace enginetest
