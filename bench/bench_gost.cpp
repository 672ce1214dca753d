// Throughput of the GOST primitives on 16 KiB buffers, beside the same
// algorithms in libgcrypt, nettle and GnuTLS, measured in the same run.
// The block rows run ours block by block; the mode and MAC rows run whole
// buffers through one update each. GnuTLS offers Kuznyechik and Magma only
// in CTR-ACPKM and OMAC; no library here has MGM or OMAC-ACPKM.
#include "cipher_ctx.h"
#include "vd_crypt.h"
#include "vd_crypt_digest.h"
#include "vd_crypt_mac.h"
#include "vd_crypt_modes.h"

#include <benchmark/benchmark.h>
#include <gcrypt.h>
#include <gnutls/crypto.h>
#include <nettle/gosthash94.h>
#include <nettle/streebog.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr size_t kBufferSize = 16 * 1024;

std::vector<uint8_t> buffer()
{
    std::vector<uint8_t> b(kBufferSize);
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = uint8_t(i * 131 + 7);
    return b;
}

int benchRandom(unsigned char* out, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        out[i] = uint8_t(std::rand());
    return 0;
}

vd_crypt_ctx* handle()
{
    static vd_crypt_ctx* h = [] {
        vd_crypt_callbacks callbacks{benchRandom, nullptr, nullptr, nullptr};
        vd_crypt_ctx* created = nullptr;
        if (vd_crypt_new(&callbacks, &created) != VD_CRYPT_OK)
            std::abort();
        return created;
    }();
    return h;
}

void finishRun(benchmark::State& state)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBufferSize));
}

// Digests.
void ourDigest(benchmark::State& state, int type)
{
    const auto data = buffer();
    vd_crypt_digest_ctx* ctx = nullptr;
    vd_crypt_digest_new(handle(), type, &ctx);
    uint8_t out[64];
    for (auto _ : state) {
        vd_crypt_digest_init(ctx);
        vd_crypt_digest_update(ctx, data.data(), data.size());
        size_t length = sizeof out;
        vd_crypt_digest_final(ctx, out, &length);
        benchmark::DoNotOptimize(out);
    }
    vd_crypt_digest_free(ctx);
    finishRun(state);
}

void gcryptDigest(benchmark::State& state, int algorithm)
{
    const auto data = buffer();
    uint8_t out[64];
    for (auto _ : state) {
        gcry_md_hash_buffer(algorithm, out, data.data(), data.size());
        benchmark::DoNotOptimize(out);
    }
    finishRun(state);
}

template <typename Context, void (*Init)(Context*), void (*Update)(Context*, size_t, const uint8_t*),
          void (*Digest)(Context*, size_t, uint8_t*), size_t Size>
void nettleDigest(benchmark::State& state)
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

// Block ciphers.
void ourCipher(benchmark::State& state, int type, bool decrypt)
{
    auto data = buffer();
    vd_crypt_cipher_ctx* ctx = nullptr;
    vd_crypt_cipher_new(handle(), type, &ctx);
    const auto key = buffer();
    vd_crypt_cipher_set_key(ctx, key.data());
    const size_t block = ctx->blockSize;
    for (auto _ : state) {
        for (size_t i = 0; i < data.size(); i += block) {
            if (decrypt)
                vd_crypt_cipher_decrypt_block(ctx, data.data() + i, data.data() + i);
            else
                vd_crypt_cipher_encrypt_block(ctx, data.data() + i, data.data() + i);
        }
        benchmark::ClobberMemory();
    }
    vd_crypt_cipher_wipe_key(ctx);
    vd_crypt_cipher_free(ctx);
    finishRun(state);
}

void gcryptGost89(benchmark::State& state, bool decrypt)
{
    auto data = buffer();
    const auto key = buffer();
    gcry_cipher_hd_t h;
    gcry_cipher_open(&h, GCRY_CIPHER_GOST28147, GCRY_CIPHER_MODE_ECB, 0);
    gcry_cipher_setkey(h, key.data(), 32);
    gcry_cipher_set_sbox(h, "1.2.643.2.2.31.1");
    for (auto _ : state) {
        if (decrypt)
            gcry_cipher_decrypt(h, data.data(), data.size(), nullptr, 0);
        else
            gcry_cipher_encrypt(h, data.data(), data.size(), nullptr, 0);
        benchmark::ClobberMemory();
    }
    gcry_cipher_close(h);
    finishRun(state);
}

void gnutlsCipher(benchmark::State& state, gnutls_cipher_algorithm_t algorithm)
{
    auto data = buffer();
    auto key = buffer();
    gnutls_datum_t keyDatum{key.data(), 32};
    gnutls_datum_t ivDatum{key.data() + 32, unsigned(gnutls_cipher_get_iv_size(algorithm))};
    gnutls_cipher_hd_t h;
    if (gnutls_cipher_init(&h, algorithm, &keyDatum, &ivDatum) != 0) {
        state.SkipWithError("GnuTLS has no such cipher");
        return;
    }
    for (auto _ : state) {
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

void ourMode(benchmark::State& state, ModeRun run)
{
    auto data = buffer();
    const auto key = buffer();
    vd_crypt_cipher_ctx* ctx = nullptr;
    vd_crypt_cipher_new(handle(), run.type, &ctx);
    vd_crypt_cipher_params params{};
    params.mode = run.mode;
    params.meshing = run.meshing;
    params.iv = key.data() + 32;
    params.iv_len = run.ivLength;
    const bool mgm = run.mode == VD_CRYPT_MODE_MGM;
    auto init = [&] {
        return run.decrypt ? vd_crypt_decrypt_init(ctx, key.data(), 32, &params)
                           : vd_crypt_encrypt_init(ctx, key.data(), 32, &params);
    };
    if (init() != VD_CRYPT_OK) {
        state.SkipWithError("initialisation failed");
        vd_crypt_cipher_free(ctx);
        return;
    }
    uint8_t tag[16];
    for (auto _ : state) {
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

void gcryptGost89Mode(benchmark::State& state, int algorithm, int mode, bool decrypt)
{
    auto data = buffer();
    const auto key = buffer();
    gcry_cipher_hd_t h;
    gcry_cipher_open(&h, algorithm, mode, 0);
    gcry_cipher_setkey(h, key.data(), 32);
    gcry_cipher_set_sbox(h, "1.2.643.2.2.31.1");
    if (mode == GCRY_CIPHER_MODE_CTR)
        gcry_cipher_setctr(h, key.data() + 32, 8);
    else if (mode != GCRY_CIPHER_MODE_ECB)
        gcry_cipher_setiv(h, key.data() + 32, 8);
    for (auto _ : state) {
        if (decrypt)
            gcry_cipher_decrypt(h, data.data(), data.size(), nullptr, 0);
        else
            gcry_cipher_encrypt(h, data.data(), data.size(), nullptr, 0);
        benchmark::ClobberMemory();
    }
    gcry_cipher_close(h);
    finishRun(state);
}

// MACs: each buffer is one message, initialised and finished.
void ourMac(benchmark::State& state, int type, int meshing)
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

void gcryptImit(benchmark::State& state)
{
    const auto data = buffer();
    const auto key = buffer();
    gcry_mac_hd_t h;
    gcry_mac_open(&h, GCRY_MAC_GOST28147_IMIT, 0, nullptr);
    uint8_t out[4];
    for (auto _ : state) {
        gcry_mac_reset(h);
        gcry_mac_setkey(h, key.data(), 32);
        gcry_mac_ctl(h, GCRYCTL_SET_SBOX, const_cast<char*>("1.2.643.2.2.31.1"), 0);
        gcry_mac_write(h, data.data(), data.size());
        size_t length = sizeof out;
        gcry_mac_read(h, out, &length);
        benchmark::DoNotOptimize(out);
    }
    gcry_mac_close(h);
    finishRun(state);
}

void gnutlsMac(benchmark::State& state, gnutls_mac_algorithm_t algorithm)
{
    const auto data = buffer();
    const auto key = buffer();
    uint8_t out[16];
    for (auto _ : state) {
        if (gnutls_hmac_fast(algorithm, key.data(), 32, data.data(), data.size(), out) != 0) {
            state.SkipWithError("GnuTLS has no such MAC");
            return;
        }
        benchmark::DoNotOptimize(out);
    }
    finishRun(state);
}

void registerModesAndMacs()
{
    struct OurMode {
        const char* name;
        ModeRun run;
    };
    constexpr int A = VD_CRYPT_GOST89_CRYPTOPRO_A;
    constexpr int M = VD_CRYPT_MAGMA;
    constexpr int K = VD_CRYPT_KUZNYECHIK;
    constexpr int none = VD_CRYPT_MESH_NONE;
    const OurMode ours[] = {
        {"mode/gost89-cryptopro-a/ecb-encrypt", {A, VD_CRYPT_MODE_ECB, none, 0, false}},
        {"mode/gost89-cryptopro-a/cbc-encrypt", {A, VD_CRYPT_MODE_CBC, none, 8, false}},
        {"mode/gost89-cryptopro-a/cbc-decrypt", {A, VD_CRYPT_MODE_CBC, none, 8, true}},
        {"mode/gost89-cryptopro-a/cfb-encrypt", {A, VD_CRYPT_MODE_CFB, none, 8, false}},
        {"mode/gost89-cryptopro-a/cfb-meshed-encrypt", {A, VD_CRYPT_MODE_CFB, 0, 8, false}},
        {"mode/gost89-cryptopro-a/ofb", {A, VD_CRYPT_MODE_OFB, none, 8, false}},
        {"mode/gost89-cryptopro-a/ctr", {A, VD_CRYPT_MODE_CTR, none, 4, false}},
        {"mode/gost89-z/cnt-meshed", {VD_CRYPT_GOST89_Z, VD_CRYPT_MODE_CNT, 0, 8, false}},
        {"mode/magma/ecb-encrypt", {M, VD_CRYPT_MODE_ECB, 0, 0, false}},
        {"mode/magma/cbc-encrypt", {M, VD_CRYPT_MODE_CBC, 0, 8, false}},
        {"mode/magma/cbc-decrypt", {M, VD_CRYPT_MODE_CBC, 0, 8, true}},
        {"mode/magma/cfb-encrypt", {M, VD_CRYPT_MODE_CFB, 0, 8, false}},
        {"mode/magma/ofb", {M, VD_CRYPT_MODE_OFB, 0, 8, false}},
        {"mode/magma/ctr", {M, VD_CRYPT_MODE_CTR, 0, 4, false}},
        {"mode/magma/ctr-acpkm", {M, VD_CRYPT_MODE_CTR, VD_CRYPT_MESH_ACPKM, 4, false}},
        {"mode/magma/mgm-encrypt", {M, VD_CRYPT_MODE_MGM, 0, 8, false}},
        {"mode/magma/mgm-decrypt", {M, VD_CRYPT_MODE_MGM, 0, 8, true}},
        {"mode/kuznyechik/ecb-encrypt", {K, VD_CRYPT_MODE_ECB, 0, 0, false}},
        {"mode/kuznyechik/cbc-encrypt", {K, VD_CRYPT_MODE_CBC, 0, 16, false}},
        {"mode/kuznyechik/cbc-decrypt", {K, VD_CRYPT_MODE_CBC, 0, 16, true}},
        {"mode/kuznyechik/cfb-encrypt", {K, VD_CRYPT_MODE_CFB, 0, 16, false}},
        {"mode/kuznyechik/ofb", {K, VD_CRYPT_MODE_OFB, 0, 16, false}},
        {"mode/kuznyechik/ctr", {K, VD_CRYPT_MODE_CTR, 0, 8, false}},
        {"mode/kuznyechik/ctr-acpkm", {K, VD_CRYPT_MODE_CTR, VD_CRYPT_MESH_ACPKM, 8, false}},
        {"mode/kuznyechik/mgm-encrypt", {K, VD_CRYPT_MODE_MGM, 0, 16, false}},
        {"mode/kuznyechik/mgm-decrypt", {K, VD_CRYPT_MODE_MGM, 0, 16, true}},
    };
    for (const OurMode& m : ours)
        benchmark::RegisterBenchmark((std::string(m.name) + "/vdgost").c_str(), ourMode, m.run);

    struct TheirMode {
        const char* name;
        int algorithm;
        int mode;
        bool decrypt;
    };
    const TheirMode theirs[] = {
        {"mode/gost89-cryptopro-a/ecb-encrypt", GCRY_CIPHER_GOST28147, GCRY_CIPHER_MODE_ECB, false},
        {"mode/gost89-cryptopro-a/cbc-encrypt", GCRY_CIPHER_GOST28147, GCRY_CIPHER_MODE_CBC, false},
        {"mode/gost89-cryptopro-a/cbc-decrypt", GCRY_CIPHER_GOST28147, GCRY_CIPHER_MODE_CBC, true},
        {"mode/gost89-cryptopro-a/cfb-encrypt", GCRY_CIPHER_GOST28147, GCRY_CIPHER_MODE_CFB, false},
        {"mode/gost89-cryptopro-a/cfb-meshed-encrypt", GCRY_CIPHER_GOST28147_MESH, GCRY_CIPHER_MODE_CFB, false},
        {"mode/gost89-cryptopro-a/ofb", GCRY_CIPHER_GOST28147, GCRY_CIPHER_MODE_OFB, false},
        {"mode/gost89-cryptopro-a/ctr", GCRY_CIPHER_GOST28147, GCRY_CIPHER_MODE_CTR, false},
    };
    for (const TheirMode& m : theirs)
        benchmark::RegisterBenchmark((std::string(m.name) + "/libgcrypt").c_str(), gcryptGost89Mode, m.algorithm,
                                     m.mode, m.decrypt);
    benchmark::RegisterBenchmark("mode/gost89-cryptopro-a/cfb-meshed-encrypt/gnutls", gnutlsCipher,
                                 GNUTLS_CIPHER_GOST28147_CPA_CFB);
    benchmark::RegisterBenchmark("mode/gost89-z/cnt-meshed/gnutls", gnutlsCipher, GNUTLS_CIPHER_GOST28147_TC26Z_CNT);
    benchmark::RegisterBenchmark("mode/magma/ctr-acpkm/gnutls", gnutlsCipher, GNUTLS_CIPHER_MAGMA_CTR_ACPKM);
    benchmark::RegisterBenchmark("mode/kuznyechik/ctr-acpkm/gnutls", gnutlsCipher,
                                 GNUTLS_CIPHER_KUZNYECHIK_CTR_ACPKM);

    benchmark::RegisterBenchmark("mac/gost89-cryptopro-a/imit/vdgost", ourMac, A, VD_CRYPT_MESH_NONE);
    benchmark::RegisterBenchmark("mac/gost89-cryptopro-a/imit/libgcrypt", gcryptImit);
    benchmark::RegisterBenchmark("mac/gost89-z/imit-meshed/vdgost", ourMac, VD_CRYPT_GOST89_Z, 0);
    benchmark::RegisterBenchmark("mac/gost89-z/imit-meshed/gnutls", gnutlsMac, GNUTLS_MAC_GOST28147_TC26Z_IMIT);
    benchmark::RegisterBenchmark("mac/magma/omac/vdgost", ourMac, M, 0);
    benchmark::RegisterBenchmark("mac/magma/omac/gnutls", gnutlsMac, GNUTLS_MAC_MAGMA_OMAC);
    benchmark::RegisterBenchmark("mac/magma/omac-acpkm/vdgost", ourMac, M, VD_CRYPT_MAC_ACPKM);
    benchmark::RegisterBenchmark("mac/kuznyechik/omac/vdgost", ourMac, K, 0);
    benchmark::RegisterBenchmark("mac/kuznyechik/omac/gnutls", gnutlsMac, GNUTLS_MAC_KUZNYECHIK_OMAC);
    benchmark::RegisterBenchmark("mac/kuznyechik/omac-acpkm/vdgost", ourMac, K, VD_CRYPT_MAC_ACPKM);
}

const bool registered = [] {
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);

    benchmark::RegisterBenchmark("digest/streebog256/vdgost", ourDigest, VD_CRYPT_STREEBOG_256);
    benchmark::RegisterBenchmark("digest/streebog256/libgcrypt", gcryptDigest, GCRY_MD_STRIBOG256);
    benchmark::RegisterBenchmark("digest/streebog256/nettle",
                                 nettleDigest<streebog256_ctx, streebog256_init, streebog256_update,
                                              streebog256_digest, 32>);
    benchmark::RegisterBenchmark("digest/streebog512/vdgost", ourDigest, VD_CRYPT_STREEBOG_512);
    benchmark::RegisterBenchmark("digest/streebog512/libgcrypt", gcryptDigest, GCRY_MD_STRIBOG512);
    benchmark::RegisterBenchmark("digest/streebog512/nettle",
                                 nettleDigest<streebog512_ctx, streebog512_init, streebog512_update,
                                              streebog512_digest, 64>);
    benchmark::RegisterBenchmark("digest/gostr3411-94-cryptopro/vdgost", ourDigest,
                                 VD_CRYPT_GOSTR3411_94_CRYPTOPRO);
    benchmark::RegisterBenchmark("digest/gostr3411-94-cryptopro/libgcrypt", gcryptDigest, GCRY_MD_GOSTR3411_CP);
    benchmark::RegisterBenchmark("digest/gostr3411-94-cryptopro/nettle",
                                 nettleDigest<gosthash94cp_ctx, gosthash94cp_init, gosthash94cp_update,
                                              gosthash94cp_digest, 32>);
    benchmark::RegisterBenchmark("digest/gostr3411-94-test/vdgost", ourDigest, VD_CRYPT_GOSTR3411_94_TEST);
    benchmark::RegisterBenchmark("digest/gostr3411-94-test/libgcrypt", gcryptDigest, GCRY_MD_GOSTR3411_94);
    benchmark::RegisterBenchmark("digest/gostr3411-94-test/nettle",
                                 nettleDigest<gosthash94_ctx, gosthash94_init, gosthash94_update,
                                              gosthash94_digest, 32>);

    benchmark::RegisterBenchmark("cipher/gost89-cryptopro-a/ecb-encrypt/vdgost", ourCipher,
                                 VD_CRYPT_GOST89_CRYPTOPRO_A, false);
    benchmark::RegisterBenchmark("cipher/gost89-cryptopro-a/ecb-encrypt/libgcrypt", gcryptGost89, false);
    benchmark::RegisterBenchmark("cipher/gost89-cryptopro-a/ecb-decrypt/vdgost", ourCipher,
                                 VD_CRYPT_GOST89_CRYPTOPRO_A, true);
    benchmark::RegisterBenchmark("cipher/gost89-cryptopro-a/ecb-decrypt/libgcrypt", gcryptGost89, true);
    benchmark::RegisterBenchmark("cipher/magma/ecb-encrypt/vdgost", ourCipher, VD_CRYPT_MAGMA, false);
    benchmark::RegisterBenchmark("cipher/magma/ecb-decrypt/vdgost", ourCipher, VD_CRYPT_MAGMA, true);
    benchmark::RegisterBenchmark("cipher/magma/ctr-acpkm/gnutls", gnutlsCipher, GNUTLS_CIPHER_MAGMA_CTR_ACPKM);
    benchmark::RegisterBenchmark("cipher/kuznyechik/ecb-encrypt/vdgost", ourCipher, VD_CRYPT_KUZNYECHIK, false);
    benchmark::RegisterBenchmark("cipher/kuznyechik/ecb-decrypt/vdgost", ourCipher, VD_CRYPT_KUZNYECHIK, true);
    benchmark::RegisterBenchmark("cipher/kuznyechik/ctr-acpkm/gnutls", gnutlsCipher,
                                 GNUTLS_CIPHER_KUZNYECHIK_CTR_ACPKM);
    registerModesAndMacs();
    return true;
}();

} // namespace

BENCHMARK_MAIN();
