// What the benchmarks of the GOST primitives and of the engine share: the
// 16 KiB buffer, the primitives' handle, and the runs of the primitives and
// of libgcrypt, nettle and GnuTLS over whole buffers.
#pragma once

#include "cipher_ctx.h"
#include "vd_crypt.h"
#include "vd_crypt_digest.h"
#include "vd_crypt_mac.h"
#include "vd_crypt_modes.h"

#include <benchmark/benchmark.h>
#include <gcrypt.h>
#include <gnutls/crypto.h>

#include <cstdlib>
#include <vector>

namespace bench {

// Bytes processed per benchmark pass. finishRun multiplies by this figure, so a loop that works on
// another amount must not use it, or its throughput would be wrong.
constexpr size_t kBufferSize = 16 * 1024;

inline std::vector<uint8_t> buffer()
{
    std::vector<uint8_t> b(kBufferSize);
    // The cast keeps the low eight bits: indexes 0, 1 and 2 give 7, 138 and 13 (269 - 256). As 131
    // is odd, each stretch of 256 bytes holds every byte value once. The benchmarks below take
    // their keys and IVs from the same pattern.
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = uint8_t(i * 131 + 7);
    return b;
}

// Fast and repeatable, for measurements alone: unless the program calls srand, std::rand gives the
// same sequence in each process.
inline int benchRandom(unsigned char* out, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        out[i] = uint8_t(std::rand());
    return 0;
}

// Must run before gcryptDigest, which does not call it. The local static makes repeated calls
// harmless, and gcry_check_version comes first because libgcrypt expects it before other calls.
inline void startGcrypt()
{
    static const bool started = [] {
        gcry_check_version(nullptr);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    (void)started;
}

// A handle drawing from `random`; a benchmark cannot run without one.
inline vd_crypt_ctx* newHandle(vd_crypt_rng_fn random)
{
    vd_crypt_callbacks callbacks{random, nullptr, nullptr, nullptr};
    vd_crypt_ctx* created = nullptr;
    if (vd_crypt_new(&callbacks, &created) != VD_CRYPT_OK)
        std::abort();
    return created;
}

// Created at first use, then shared by ourDigest, ourMode and ourMac. It is never freed and lives
// as long as the process, so a benchmark must not release it.
inline vd_crypt_ctx* handle()
{
    static vd_crypt_ctx* h = newHandle(benchRandom);
    return h;
}

// Call it after the timing loop, when the iteration count is final: 1000 passes report 16,384,000
// bytes. Both factors are widened first, so long runs do not overflow a 32-bit product.
inline void finishRun(benchmark::State& state)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBufferSize));
}

// Digests.
inline void ourDigest(benchmark::State& state, int type)
{
    const auto data = buffer();
    vd_crypt_digest_ctx* ctx = nullptr;
    vd_crypt_digest_new(handle(), type, &ctx);
    uint8_t out[64];
    for (auto _ : state) {
        vd_crypt_digest_init(ctx);
        vd_crypt_digest_update(ctx, data.data(), data.size());
        // Passed by pointer to the final call, so each pass sets it to the full capacity again
        // instead of relying on what the last one left there.
        size_t length = sizeof out;
        vd_crypt_digest_final(ctx, out, &length);
        benchmark::DoNotOptimize(out);
    }
    vd_crypt_digest_free(ctx);
    finishRun(state);
}

inline void gcryptDigest(benchmark::State& state, int algorithm)
{
    const auto data = buffer();
    uint8_t out[64];
    for (auto _ : state) {
        // One call opens, feeds and finishes the hash, so that set-up is timed too. The
        // algorithm's digest must fit the 64 bytes of out.
        gcry_md_hash_buffer(algorithm, out, data.data(), data.size());
        benchmark::DoNotOptimize(out);
    }
    finishRun(state);
}

// The functions are template arguments, so the calls are direct and not through run-time pointers.
// Size is the digest length and may not exceed the 64 bytes of out; nettle takes the length before
// the data.
template <typename Context, void (*Init)(Context*), void (*Update)(Context*, size_t, const uint8_t*),
          void (*Digest)(Context*, size_t, uint8_t*), size_t Size>
inline void nettleDigest(benchmark::State& state)
{
    const auto data = buffer();
    uint8_t out[64];
    Context ctx;
    for (auto _ : state) {
        Init(&ctx);
        Update(&ctx, data.size(), data.data());
        Digest(&ctx, Size, out);
        benchmark::DoNotOptimize(out);
    }
    finishRun(state);
}

inline void gnutlsCipher(benchmark::State& state, gnutls_cipher_algorithm_t algorithm)
{
    auto data = buffer();
    auto key = buffer();
    // Bytes 0 to 31 of the pattern are the key and the IV starts at byte 32, so the two do not
    // overlap.
    gnutls_datum_t keyDatum{key.data(), 32};
    gnutls_datum_t ivDatum{key.data() + 32, unsigned(gnutls_cipher_get_iv_size(algorithm))};
    gnutls_cipher_hd_t h;
    if (gnutls_cipher_init(&h, algorithm, &keyDatum, &ivDatum) != 0) {
        state.SkipWithError("GnuTLS has no such cipher");
        return;
    }
    for (auto _ : state) {
        // Encrypts in place: the output of one pass is the input of the next, with no copying in
        // the measured time.
        gnutls_cipher_encrypt(h, data.data(), data.size());
        benchmark::ClobberMemory();
    }
    gnutls_cipher_deinit(h);
    finishRun(state);
}

// Modes: one initialisation, then the buffer streamed through in place.
// MGM runs each buffer as one message with its tag.
struct ModeRun {
    int type;
    int mode;
    int meshing;
    size_t ivLength;
    bool decrypt;
};

inline void ourMode(benchmark::State& state, ModeRun run)
{
    auto data = buffer();
    const auto key = buffer();
    vd_crypt_cipher_ctx* ctx = nullptr;
    vd_crypt_cipher_new(handle(), run.type, &ctx);
    vd_crypt_cipher_params params{};
    params.mode = run.mode;
    params.meshing = run.meshing;
    // Points into key, which has to stay alive and unchanged because init() may run again in the
    // loop.
    params.iv = key.data() + 32;
    params.iv_len = run.ivLength;
    const bool mgm = run.mode == VD_CRYPT_MODE_MGM;
    auto init = [&] {
        return run.decrypt ? vd_crypt_decrypt_init(ctx, key.data(), 32, &params)
                           : vd_crypt_encrypt_init(ctx, key.data(), 32, &params);
    };
    // Run once for every mode, so a combination the library refuses is reported before any timing
    // starts.
    if (init() != VD_CRYPT_OK) {
        state.SkipWithError("initialisation failed");
        vd_crypt_cipher_free(ctx);
        return;
    }
    uint8_t tag[16];
    for (auto _ : state) {
        // The final call below ends an MGM message, so the next pass needs a fresh start, and its
        // cost counts. The other modes go on with one stream.
        if (mgm)
            init();
        if (run.decrypt)
            vd_crypt_decrypt_update_inplace(ctx, data.data(), data.size());
        else
            vd_crypt_encrypt_update_inplace(ctx, data.data(), data.size());
        if (mgm) {
            size_t length = sizeof tag;
            if (run.decrypt)
                vd_crypt_decrypt_final(ctx, tag, ctx->blockSize);
            else
                vd_crypt_encrypt_final(ctx, tag, &length);
        }
        benchmark::ClobberMemory();
    }
    vd_crypt_cipher_reset(ctx);
    vd_crypt_cipher_free(ctx);
    finishRun(state);
}

// MACs: each buffer is one message, initialised and finished.
inline void ourMac(benchmark::State& state, int type, int meshing)
{
    const auto data = buffer();
    const auto key = buffer();
    vd_crypt_cipher_ctx* ctx = nullptr;
    vd_crypt_cipher_new(handle(), type, &ctx);
    vd_crypt_mac_params params{};
    params.meshing = meshing;
    params.master_section_size = type == VD_CRYPT_KUZNYECHIK ? 4080 : 1000;
    uint8_t out[16];
    for (auto _ : state) {
        // Inside the loop on purpose: the time covers the key set-up and the final step as well as
        // the data.
        vd_crypt_mac_init(ctx, key.data(), 32, &params);
        vd_crypt_mac_update(ctx, data.data(), data.size());
        size_t length = sizeof out;
        vd_crypt_mac_final(ctx, out, &length);
        benchmark::DoNotOptimize(out);
    }
    vd_crypt_cipher_reset(ctx);
    vd_crypt_cipher_free(ctx);
    finishRun(state);
}

inline void gnutlsMac(benchmark::State& state, gnutls_mac_algorithm_t algorithm)
{
    const auto data = buffer();
    const auto key = buffer();
    uint8_t out[16];
    for (auto _ : state) {
        // Keys, hashes and finishes in one call, the counterpart of ourMac's three. With no handle
        // to open beforehand, an unsupported algorithm shows up only here. The MAC must fit the 16
        // bytes of out.
        if (gnutls_hmac_fast(algorithm, key.data(), 32, data.data(), data.size(), out) != 0) {
            state.SkipWithError("GnuTLS has no such MAC");
            return;
        }
        benchmark::DoNotOptimize(out);
    }
    finishRun(state);
}

} // namespace bench
