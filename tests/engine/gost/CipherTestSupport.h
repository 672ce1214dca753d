// Owners of the library's objects and ways of running data through the
// cipher modes and MACs in pieces, for the tests of modes, MACs and keys.
#pragma once

#include "GostTestSupport.h"

#include "vd_crypt_cipher.h"
#include "vd_crypt_mac.h"
#include "vd_crypt_modes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace gosttest {

// Wraps the library's cipher contexts and handles in owning pointers and drives them through
// encryption, decryption and MACs. A test builds a parameter block, picks a plan that cuts the
// message into chunks, and passes both to crypt or mac, which initialise the context, feed the
// chunks and finish it. runChunks does just the feeding, for a context that is already
// initialised. Library results are checked with EXPECT, so a failing call marks the test as failed
// and the helper still returns. The parameter blocks borrow the IV's storage.
struct CipherDeleter {
    void operator()(vd_crypt_cipher_ctx* c) const
    {
        vd_crypt_cipher_reset(c);
        vd_crypt_cipher_free(c);
    }
};
struct HandleDeleter {
    void operator()(vd_crypt_ctx* h) const { vd_crypt_free(h); }
};
using CipherPtr = std::unique_ptr<vd_crypt_cipher_ctx, CipherDeleter>;
using HandlePtr = std::unique_ptr<vd_crypt_ctx, HandleDeleter>;

// EXPECT rather than ASSERT, because a fatal assertion needs a function returning void; after a
// failure the pointer may be empty.
inline CipherPtr newCipher(vd_crypt_ctx* handle, int type)
{
    vd_crypt_cipher_ctx* c = nullptr;
    EXPECT_EQ(vd_crypt_cipher_new(handle, type, &c), VD_CRYPT_OK);
    return CipherPtr(c);
}

// Any type other than Kuznyechik counts as having 8-byte blocks.
inline size_t blockSizeOf(int type)
{
    return type == VD_CRYPT_KUZNYECHIK ? 16 : 8;
}

// A name that is not exactly "kuznyechik" selects Magma, misspellings included.
inline int cipherType(const std::string& name)
{
    return name == "kuznyechik" ? VD_CRYPT_KUZNYECHIK : VD_CRYPT_MAGMA;
}

// Takes one draw per byte and keeps its low 8 bits, so the order of calls on a shared generator
// decides the data.
inline Bytes randomBytes(std::mt19937& random, size_t length)
{
    Bytes b(length);
    for (auto& x : b)
        x = uint8_t(random());
    return b;
}

// Feeding plans whose chunks are whole multiples of `unit` bytes.
inline std::vector<FeedPlan> feedPlansIn(size_t length, size_t unit, unsigned seed)
{
    if (unit == 1)
        return feedPlans(length, seed);
    // The length must be a multiple of unit, or the second plan loses the tail: 48 bytes in units
    // of 16 give {48} and {16, 16, 16}.
    std::vector<FeedPlan> plans{{"whole", {length}}, {"block by block", std::vector<size_t>(length / unit, unit)}};
    std::mt19937 random(seed);
    for (int round = 0; round < 3; ++round) {
        FeedPlan plan{"random blocks " + std::to_string(round), {}};
        for (size_t left = length; left > 0;) {
            // Zero units is a possible draw, so a plan can contain empty chunks; the cap at what
            // is left makes the chunks add up to length.
            const size_t take = std::min(left, unit * std::uniform_int_distribution<size_t>(0, 9)(random));
            plan.chunks.push_back(take);
            left -= take;
        }
        plans.push_back(plan);
    }
    return plans;
}

// One pass through an initialised context: each chunk in place or from an
// input buffer at an odd offset to a separate output.
inline Bytes runChunks(vd_crypt_cipher_ctx* ctx, bool decrypt, const Bytes& in, const std::vector<size_t>& chunks,
                       bool inPlace, size_t offset = 3)
{
    Bytes out(in.size());
    if (inPlace) {
        // The chunks may not add up to more than the input, since the position runs through a
        // buffer of just that size.
        std::vector<uint8_t> buffer(in.size() + offset);
        if (!in.empty())
            std::memcpy(buffer.data() + offset, in.data(), in.size());
        size_t position = 0;
        for (size_t chunk : chunks) {
            uint8_t* p = buffer.data() + offset + position;
            EXPECT_EQ(decrypt ? vd_crypt_decrypt_update_inplace(ctx, p, chunk)
                              : vd_crypt_encrypt_update_inplace(ctx, p, chunk),
                      VD_CRYPT_OK);
            position += chunk;
        }
        // Guarded because an empty vector's data() may be null, which memcpy does not allow even
        // for zero bytes.
        if (!in.empty())
            std::memcpy(out.data(), buffer.data() + offset, in.size());
        return out;
    }
    // The output starts one byte further in than the input, at 4 against 3 by default, so the two
    // are aligned differently.
    std::vector<uint8_t> target(in.size() + offset + 1);
    size_t position = 0;
    feedMisaligned(in, offset, chunks, [&](const uint8_t* p, size_t n) {
        uint8_t* q = target.data() + offset + 1 + position;
        EXPECT_EQ(decrypt ? vd_crypt_decrypt_update(ctx, p, q, n) : vd_crypt_encrypt_update(ctx, p, q, n),
                  VD_CRYPT_OK);
        position += n;
    });
    if (!in.empty())
        std::memcpy(out.data(), target.data() + offset + 1, in.size());
    return out;
}

// Initialises, runs the chunks and ends a non-MGM operation.
inline Bytes crypt(vd_crypt_cipher_ctx* ctx, bool decrypt, const Bytes& key, const vd_crypt_cipher_params& params,
                   const Bytes& in, const std::vector<size_t>& chunks, bool inPlace = false)
{
    EXPECT_EQ(decrypt ? vd_crypt_decrypt_init(ctx, key.data(), key.size(), &params)
                      : vd_crypt_encrypt_init(ctx, key.data(), key.size(), &params),
              VD_CRYPT_OK);
    Bytes out = runChunks(ctx, decrypt, in, chunks, inPlace);
    // No tag is passed or asked for, which is why MGM needs a different ending.
    EXPECT_EQ(decrypt ? vd_crypt_decrypt_final(ctx, nullptr, 0) : vd_crypt_encrypt_final(ctx, nullptr, nullptr),
              VD_CRYPT_OK);
    return out;
}

// The result points into iv, so that vector must outlive it; an empty one becomes a null pointer
// with length 0.
inline vd_crypt_cipher_params modeParams(int mode, const Bytes& iv, int meshing = VD_CRYPT_MESH_DEFAULT,
                                         uint64_t section = 0, uint64_t segment = 0)
{
    vd_crypt_cipher_params p{};
    p.mode = mode;
    p.meshing = meshing;
    p.section_size = section;
    p.segment_size = segment;
    p.iv = iv.empty() ? nullptr : iv.data();
    p.iv_len = iv.size();
    return p;
}

// A MAC over the message fed in the plan's chunks, `size` bytes asked for.
inline Bytes mac(vd_crypt_cipher_ctx* ctx, const Bytes& key, const vd_crypt_mac_params& params, const Bytes& message,
                 const std::vector<size_t>& chunks, size_t size)
{
    EXPECT_EQ(vd_crypt_mac_init(ctx, key.data(), key.size(), &params), VD_CRYPT_OK);
    feedMisaligned(message, 5, chunks,
                   [&](const uint8_t* p, size_t n) { EXPECT_EQ(vd_crypt_mac_update(ctx, p, n), VD_CRYPT_OK); });
    Bytes out(size);
    // Goes in as the room available and comes back as the MAC's length, to which the result is
    // then resized.
    size_t length = size;
    EXPECT_EQ(vd_crypt_mac_final(ctx, out.data(), &length), VD_CRYPT_OK);
    out.resize(length);
    return out;
}

// A null iv leaves the zeroed IV fields as they are; otherwise the vector must outlive the
// returned parameters.
inline vd_crypt_mac_params macParams(int meshing = VD_CRYPT_MESH_DEFAULT, const Bytes* iv = nullptr,
                                     uint64_t section = 0, uint64_t master = 0)
{
    vd_crypt_mac_params p{};
    p.meshing = meshing;
    p.section_size = section;
    p.master_section_size = master;
    if (iv != nullptr) {
        p.iv = iv->data();
        p.iv_len = iv->size();
    }
    return p;
}

} // namespace gosttest
