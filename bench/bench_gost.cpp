// Throughput of the GOST primitives on 16 KiB buffers, beside the same
// algorithms in libgcrypt, nettle and GnuTLS, measured in the same run.
// The block ciphers have no modes yet: ours run block by block (ECB);
// GnuTLS offers Kuznyechik and Magma only in CTR-ACPKM, whose cost is one
// block encryption per block plus the XOR.
#include "cipher_ctx.h"
#include "vd_crypt.h"
#include "vd_crypt_digest.h"

#include <benchmark/benchmark.h>
#include <gcrypt.h>
#include <gnutls/crypto.h>
#include <nettle/gosthash94.h>
#include <nettle/streebog.h>

#include <cstdlib>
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
    return true;
}();

} // namespace

BENCHMARK_MAIN();
