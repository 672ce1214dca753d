// Throughput of the GOST primitives on 16 KiB buffers, beside the same
// algorithms in libgcrypt, nettle and GnuTLS, measured in the same run.
// The block rows run ours block by block; the mode and MAC rows run whole
// buffers through one update each. GnuTLS offers Kuznyechik and Magma only
// in CTR-ACPKM and OMAC; no library here has MGM or OMAC-ACPKM.
#include "bench_support.h"

#include <benchmark/benchmark.h>
#include <gcrypt.h>
#include <gnutls/crypto.h>
#include <nettle/gosthash94.h>
#include <nettle/streebog.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace bench;

// Block ciphers.
void ourCipher(benchmark::State& state, int type, bool decrypt)
{
    // Measures the bare block function, one call per block and in place, with no mode around it.
    // Key setup happens once, before the timing starts.
    auto data = buffer();
    vd_crypt_cipher_ctx* ctx = nullptr;
    vd_crypt_cipher_new(handle(), type, &ctx);
    const auto key = buffer();
    vd_crypt_cipher_set_key(ctx, key.data());
    // Read from the context after creation, so the same loop serves 8-byte and 16-byte ciphers: a
    // 16 KiB buffer takes 2048 calls for Magma and 1024 for Kuznyechik.
    const size_t block = ctx->blockSize;
    for (auto _ : state) {
        // The loop has no handling for a part block. It ends exactly at the end of the buffer
        // because 16384 is a multiple of both block sizes; another buffer size has to keep that
        // true.
        for (size_t i = 0; i < data.size(); i += block) {
            // The direction is fixed for the whole run, so this test is easily predicted and
            // weighs equally on the encrypt and decrypt rows.
            if (decrypt)
                vd_crypt_cipher_decrypt_block(ctx, data.data() + i, data.data() + i);
            else
                vd_crypt_cipher_encrypt_block(ctx, data.data() + i, data.data() + i);
        }
        benchmark::ClobberMemory();
    }
    // The key is wiped while the context still exists; after the free there would be nothing left
    // to wipe it through.
    vd_crypt_cipher_wipe_key(ctx);
    vd_crypt_cipher_free(ctx);
    finishRun(state);
}

// The libgcrypt side of the block rows. ECB adds no chaining, which makes it the nearest match to
// bare block calls, but the whole buffer goes through in one call, whereas ourCipher makes a call
// for each block.
void gcryptGost89(benchmark::State& state, bool decrypt)
{
    auto data = buffer();
    const auto key = buffer();
    gcry_cipher_hd_t h;
    gcry_cipher_open(&h, GCRY_CIPHER_GOST28147, GCRY_CIPHER_MODE_ECB, 0);
    gcry_cipher_setkey(h, key.data(), 32);
    // The OID selects the S-box, and it has to be the set behind VD_CRYPT_GOST89_CRYPTOPRO_A,
    // which the rows beside it use. With another S-box the two rows would run different ciphers.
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

// The same measurement for a chosen mode. The algorithm is a parameter too, since libgcrypt treats
// GOST 28147 with key meshing as an algorithm of its own and not as a setting.
void gcryptGost89Mode(benchmark::State& state, int algorithm, int mode, bool decrypt)
{
    auto data = buffer();
    const auto key = buffer();
    gcry_cipher_hd_t h;
    gcry_cipher_open(&h, algorithm, mode, 0);
    gcry_cipher_setkey(h, key.data(), 32);
    gcry_cipher_set_sbox(h, "1.2.643.2.2.31.1");
    // CTR takes its starting value through setctr and the chained modes theirs through setiv,
    // while ECB takes neither. The 8 bytes are one GOST 28147 block, read from just behind the
    // 32-byte key.
    if (mode == GCRY_CIPHER_MODE_CTR)
        gcry_cipher_setctr(h, key.data() + 32, 8);
    else if (mode != GCRY_CIPHER_MODE_ECB)
        gcry_cipher_setiv(h, key.data() + 32, 8);
    // Key and IV are set once, so each iteration carries on the stream of the one before.
    // Decrypting data that was never encrypted is fine here: these modes check no padding or tag,
    // and the work is the same whatever the bytes.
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

// Measures libgcrypt's GOST 28147 MAC with the key set again for each buffer, so that key setup is
// part of the time.
void gcryptImit(benchmark::State& state)
{
    const auto data = buffer();
    const auto key = buffer();
    gcry_mac_hd_t h;
    gcry_mac_open(&h, GCRY_MAC_GOST28147_IMIT, 0, nullptr);
    // The MAC is 32 bits long, hence four bytes.
    uint8_t out[4];
    for (auto _ : state) {
        // Reset drops the previous message, then key and S-box are set before any data is written.
        // The S-box has to be in place by then, because the first block already goes through it.
        gcry_mac_reset(h);
        gcry_mac_setkey(h, key.data(), 32);
        // The control call takes a non-const void pointer, so the cast is there to satisfy the
        // signature.
        gcry_mac_ctl(h, GCRYCTL_SET_SBOX, const_cast<char*>("1.2.643.2.2.31.1"), 0);
        gcry_mac_write(h, data.data(), data.size());
        // The read call uses this both as the room available and as the place for the length it
        // wrote, so it is set afresh in each iteration.
        size_t length = sizeof out;
        gcry_mac_read(h, out, &length);
        benchmark::DoNotOptimize(out);
    }
    gcry_mac_close(h);
    finishRun(state);
}

// Registers the whole-buffer rows. Implementations of one mode share the name up to the last
// slash, and the suffix says whose it is, so the rows can be matched by name.
void registerModesAndMacs()
{
    struct OurMode {
        const char* name;
        ModeRun run;
    };
    constexpr int A = VD_CRYPT_GOST89_CRYPTOPRO_A;
    constexpr int M = VD_CRYPT_MAGMA;
    constexpr int K = VD_CRYPT_KUZNYECHIK;
    // Asks for no key meshing. It is not the same as the 0 in other entries: for CryptoPro A in
    // CFB, the plain row passes this value and the meshed row passes 0.
    constexpr int none = VD_CRYPT_MESH_NONE;
    // The fields after the name are cipher type, mode, meshing, IV length and direction. The IV is
    // 0 bytes for ECB, half a block for CTR and a whole block for the rest, MGM included: 8 for
    // Magma and 16 for Kuznyechik.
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
    // The suffix is added here, so the table holds just the part of the name that the other
    // libraries' rows have to repeat.
    for (const OurMode& m : ours)
        benchmark::RegisterBenchmark((std::string(m.name) + "/vdgost").c_str(), ourMode, m.run);

    struct TheirMode {
        const char* name;
        int algorithm;
        int mode;
        bool decrypt;
    };
    // The names have to equal those in the table above letter for letter, or the rows no longer
    // pair up. The meshed CFB entry differs from the plain one in its algorithm, not its mode, and
    // answers the entry above whose meshing is 0.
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
    // GnuTLS is set beside the meshed CFB row, not the plain one, as its CryptoPro A cipher meshes
    // the key as well.
    benchmark::RegisterBenchmark("mode/gost89-cryptopro-a/cfb-meshed-encrypt/gnutls", gnutlsCipher,
                                 GNUTLS_CIPHER_GOST28147_CPA_CFB);
    benchmark::RegisterBenchmark("mode/gost89-z/cnt-meshed/gnutls", gnutlsCipher, GNUTLS_CIPHER_GOST28147_TC26Z_CNT);
    benchmark::RegisterBenchmark("mode/magma/ctr-acpkm/gnutls", gnutlsCipher, GNUTLS_CIPHER_MAGMA_CTR_ACPKM);
    benchmark::RegisterBenchmark("mode/kuznyechik/ctr-acpkm/gnutls", gnutlsCipher,
                                 GNUTLS_CIPHER_KUZNYECHIK_CTR_ACPKM);

    // The meshing argument follows the library compared with: none beside libgcrypt's MAC, and 0
    // in the Z row beside GnuTLS, whose name says meshed.
    benchmark::RegisterBenchmark("mac/gost89-cryptopro-a/imit/vdgost", ourMac, A, VD_CRYPT_MESH_NONE);
    benchmark::RegisterBenchmark("mac/gost89-cryptopro-a/imit/libgcrypt", gcryptImit);
    benchmark::RegisterBenchmark("mac/gost89-z/imit-meshed/vdgost", ourMac, VD_CRYPT_GOST89_Z, 0);
    benchmark::RegisterBenchmark("mac/gost89-z/imit-meshed/gnutls", gnutlsMac, GNUTLS_MAC_GOST28147_TC26Z_IMIT);
    benchmark::RegisterBenchmark("mac/magma/omac/vdgost", ourMac, M, 0);
    benchmark::RegisterBenchmark("mac/magma/omac/gnutls", gnutlsMac, GNUTLS_MAC_MAGMA_OMAC);
    // The choice of OMAC-ACPKM travels in the same argument that carries the meshing in the rows
    // above.
    benchmark::RegisterBenchmark("mac/magma/omac-acpkm/vdgost", ourMac, M, VD_CRYPT_MAC_ACPKM);
    benchmark::RegisterBenchmark("mac/kuznyechik/omac/vdgost", ourMac, K, 0);
    benchmark::RegisterBenchmark("mac/kuznyechik/omac/gnutls", gnutlsMac, GNUTLS_MAC_KUZNYECHIK_OMAC);
    benchmark::RegisterBenchmark("mac/kuznyechik/omac-acpkm/vdgost", ourMac, K, VD_CRYPT_MAC_ACPKM);
}

// Runs during static initialisation, so the rows exist before main looks for them. libgcrypt is
// started first, ahead of anything that could call it, and the rows run in the order in which they
// are registered here.
const bool registered = [] {
    bench::startGcrypt();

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
    // The 1994 hash appears with two parameter sets, and the libraries give each its own
    // identifier. CryptoPro is GOSTR3411_CP in libgcrypt and gosthash94cp in nettle; the test set
    // below is GOSTR3411_94 and plain gosthash94. Crossing them would compare different hashes.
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

    // The last argument is the direction, false to encrypt and true to decrypt, and has to agree
    // with the name.
    benchmark::RegisterBenchmark("cipher/gost89-cryptopro-a/ecb-encrypt/vdgost", ourCipher,
                                 VD_CRYPT_GOST89_CRYPTOPRO_A, false);
    benchmark::RegisterBenchmark("cipher/gost89-cryptopro-a/ecb-encrypt/libgcrypt", gcryptGost89, false);
    benchmark::RegisterBenchmark("cipher/gost89-cryptopro-a/ecb-decrypt/vdgost", ourCipher,
                                 VD_CRYPT_GOST89_CRYPTOPRO_A, true);
    benchmark::RegisterBenchmark("cipher/gost89-cryptopro-a/ecb-decrypt/libgcrypt", gcryptGost89, true);
    benchmark::RegisterBenchmark("cipher/magma/ecb-encrypt/vdgost", ourCipher, VD_CRYPT_MAGMA, false);
    benchmark::RegisterBenchmark("cipher/magma/ecb-decrypt/vdgost", ourCipher, VD_CRYPT_MAGMA, true);
    // The closest GnuTLS figure to set beside the Magma block rows. It includes counter handling
    // and rekeying, so it is not a like-for-like measure of the block function.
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
