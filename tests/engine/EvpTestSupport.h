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

using KestrixTest::Asn1Type;
using KestrixTest::CipherCtx;
using KestrixTest::MdCtx;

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
