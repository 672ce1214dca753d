// Throughput of the engine's digests, MACs and ciphers through EVP, with the
// engine loaded as the default, beside the GOST primitives themselves and
// the general-purpose libraries that have the algorithm (libgcrypt, nettle,
// GnuTLS), on the 16 KiB buffers of bench_gost. The EVP rows run what the
// primitives' rows run: a digest or MAC per buffer (a MAC keyed anew each
// time), a cipher streamed through buffer after buffer in place.
#include "bench_support.h"
#include "vd_engine.h"

#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include <nettle/gosthash94.h>
#include <nettle/streebog.h>

#include <string>

namespace {

using namespace bench;

// The engine as the suite sets it up; it lives as long as the program.
bool startEngine()
{
    // The function-local static runs this lambda on the first call and keeps its result, so later
    // calls return the same answer without loading the engine again.
    static const bool started = [] {
        if (!vd_eng_load_engine())
            return false;
        ENGINE* engine = vd_eng_get_engine();
        // The && keeps the order: the engine becomes the default only once ENGINE_init has
        // succeeded. The reference that ENGINE_init takes is not given back here, which keeps the
        // engine usable until the process ends.
        return ENGINE_init(engine) == 1 && ENGINE_set_default(engine, 0xFFF7) == 1;
    }();
    return started;
}

// Measures one digest through EVP. The null engine argument to EVP_DigestInit_ex means "use the
// default for this NID", so the row measures the engine just because startEngine has made it the
// default beforehand. Lookup and context allocation stay outside the timed loop.
void evpDigest(benchmark::State& state, int nid)
{
    const auto data = buffer();
    const EVP_MD* md = EVP_get_digestbynid(nid);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char out[EVP_MAX_MD_SIZE];
    for (auto _ : state) {
        // Final closes the computation, so each buffer needs its own init on the reused context.
        // The row therefore times init, update and final together.
        EVP_DigestInit_ex(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, data.data(), data.size());
        EVP_DigestFinal_ex(ctx, out, nullptr);
        benchmark::DoNotOptimize(out);
    }
    EVP_MD_CTX_free(ctx);
    finishRun(state);
}

// Measures a MAC that the engine offers as an EVP digest. The context is initialised once, before
// the loop; inside it the key control is the sole step between one Final and the next Update, so
// the loop relies on keying to begin a new message.
void evpMac(benchmark::State& state, int nid)
{
    const auto data = buffer();
    // Not const, unlike in the cipher runs, because EVP_MD_CTX_ctrl takes its data as a plain void
    // pointer.
    auto key = buffer();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_get_digestbynid(nid), nullptr);
    unsigned char out[EVP_MAX_MD_SIZE];
    for (auto _ : state) {
        // The control's two arguments are the key length, 32 bytes, and the key itself, taken from
        // the start of the buffer.
        if (EVP_MD_CTX_ctrl(ctx, EVP_MD_CTRL_ALG_CTRL, 32, key.data()) != 1) {
            state.SkipWithError("the MAC key was refused");
            // SkipWithError does not leave the loop by itself. A break rather than a return still
            // reaches the release of the context below.
            break;
        }
        EVP_DigestUpdate(ctx, data.data(), data.size());
        EVP_DigestFinal_ex(ctx, out, nullptr);
        benchmark::DoNotOptimize(out);
    }
    EVP_MD_CTX_free(ctx);
    finishRun(state);
}

// Measures a cipher as one long stream: the key is set up once, outside the timing, and the
// chaining or counter state runs on from one iteration to the next. The output of one round is the
// input of the following one, as the data is encrypted in place.
void evpCipher(benchmark::State& state, int nid)
{
    auto data = buffer();
    const auto key = buffer();
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // One buffer serves for both secrets: bytes 0 to 31 are the key and the IV starts at byte 32.
    // EVP takes as many IV bytes as the cipher declares, so no length is passed.
    if (EVP_EncryptInit_ex(ctx, EVP_get_cipherbynid(nid), nullptr, key.data(), key.data() + 32) != 1) {
        state.SkipWithError("initialisation failed");
        EVP_CIPHER_CTX_free(ctx);
        return;
    }
    // A 16 KiB buffer is 2048 blocks of 8 bytes or 1024 of 16, so no part block is left over and
    // the run needs neither padding nor a Final call.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    int length = 0;
    for (auto _ : state) {
        EVP_EncryptUpdate(ctx, data.data(), &length, data.data(), static_cast<int>(data.size()));
        // Nothing reads the encrypted data, so this tells the compiler that memory may be observed
        // and the writes have to happen.
        benchmark::ClobberMemory();
    }
    EVP_CIPHER_CTX_free(ctx);
    finishRun(state);
}

// What the OMAC ciphers do with the primitives: the OMAC of the data and
// CTR-ACPKM over it (the per-message key derivation left out).
void ourOmacCipher(benchmark::State& state, int type, size_t counterLength)
{
    auto data = buffer();
    const auto key = buffer();
    // Two contexts of the same cipher type, because encryption and MAC each keep a running state
    // of their own.
    vd_crypt_cipher_ctx* cipher = nullptr;
    vd_crypt_cipher_ctx* mac = nullptr;
    vd_crypt_cipher_new(handle(), type, &cipher);
    vd_crypt_cipher_new(handle(), type, &mac);
    vd_crypt_cipher_params params{};
    params.mode = VD_CRYPT_MODE_CTR;
    params.meshing = VD_CRYPT_MESH_ACPKM;
    // ACPKM changes the key after each section, and the section differs by cipher. Taken in bytes,
    // one 16 KiB buffer covers two Magma sections, while a Kuznyechik section lasts for 16
    // buffers, so the share of rekeying in the two rows is not the same.
    params.section_size = type == VD_CRYPT_MAGMA ? 8192 : 262144;
    params.iv = key.data() + 32;
    // The callers pass half a block: 4 bytes for Magma's 8-byte block and 8 for Kuznyechik's 16.
    params.iv_len = counterLength;
    const vd_crypt_mac_params macParams{};
    // Both contexts take the same 32 bytes directly, since no separate keys are derived for them
    // in this run.
    vd_crypt_encrypt_init(cipher, key.data(), 32, &params);
    vd_crypt_mac_init(mac, key.data(), 32, &macParams);
    for (auto _ : state) {
        // The MAC has to come first: the next call overwrites the buffer, and in the other order
        // the MAC would cover the ciphertext. No tag is taken in the loop, so the MAC streams on
        // across iterations just as the cipher does.
        vd_crypt_mac_update(mac, data.data(), data.size());
        vd_crypt_encrypt_update_inplace(cipher, data.data(), data.size());
        benchmark::ClobberMemory();
    }
    for (vd_crypt_cipher_ctx* ctx : {cipher, mac}) {
        vd_crypt_cipher_reset(ctx);
        vd_crypt_cipher_free(ctx);
    }
    finishRun(state);
}

// Row names have the form kind/algorithm/implementation, so a filter on the first two parts
// selects one comparison. The nettle rows give the template its context type, its three functions
// and the digest length in bytes.
void registerDigests()
{
    benchmark::RegisterBenchmark("digest/streebog256/evp-vdengine", evpDigest, NID_id_GostR3411_2012_256);
    benchmark::RegisterBenchmark("digest/streebog256/vdgost", ourDigest, VD_CRYPT_STREEBOG_256);
    benchmark::RegisterBenchmark("digest/streebog256/libgcrypt", gcryptDigest, GCRY_MD_STRIBOG256);
    benchmark::RegisterBenchmark("digest/streebog256/nettle",
                                 nettleDigest<streebog256_ctx, streebog256_init, streebog256_update,
                                              streebog256_digest, 32>);
    benchmark::RegisterBenchmark("digest/streebog512/evp-vdengine", evpDigest, NID_id_GostR3411_2012_512);
    benchmark::RegisterBenchmark("digest/streebog512/vdgost", ourDigest, VD_CRYPT_STREEBOG_512);
    benchmark::RegisterBenchmark("digest/streebog512/libgcrypt", gcryptDigest, GCRY_MD_STRIBOG512);
    benchmark::RegisterBenchmark("digest/streebog512/nettle",
                                 nettleDigest<streebog512_ctx, streebog512_init, streebog512_update,
                                              streebog512_digest, 64>);
    // The NID does not name a parameter set, but the three rows below it are the CryptoPro
    // variants; a test-parameter variant beside them would compute a different hash.
    benchmark::RegisterBenchmark("digest/gostr3411-94-cryptopro/evp-vdengine", evpDigest, NID_id_GostR3411_94);
    benchmark::RegisterBenchmark("digest/gostr3411-94-cryptopro/vdgost", ourDigest,
                                 VD_CRYPT_GOSTR3411_94_CRYPTOPRO);
    benchmark::RegisterBenchmark("digest/gostr3411-94-cryptopro/libgcrypt", gcryptDigest, GCRY_MD_GOSTR3411_CP);
    benchmark::RegisterBenchmark("digest/gostr3411-94-cryptopro/nettle",
                                 nettleDigest<gosthash94cp_ctx, gosthash94cp_init, gosthash94cp_update,
                                              gosthash94cp_digest, 32>);
}

// Each group pairs an engine NID with the cipher type its MAC is built on: gost-mac goes with the
// CryptoPro A set and gost-mac-12 with Z. A wrong pair would still run, but compare different
// algorithms.
void registerMacs()
{
    constexpr int kDefault = VD_CRYPT_MESH_DEFAULT;
    benchmark::RegisterBenchmark("mac/gost-mac/evp-vdengine", evpMac, NID_id_Gost28147_89_MAC);
    benchmark::RegisterBenchmark("mac/gost-mac/vdgost", ourMac, VD_CRYPT_GOST89_CRYPTOPRO_A, kDefault);
    benchmark::RegisterBenchmark("mac/gost-mac-12/evp-vdengine", evpMac, NID_gost_mac_12);
    benchmark::RegisterBenchmark("mac/gost-mac-12/vdgost", ourMac, VD_CRYPT_GOST89_Z, kDefault);
    benchmark::RegisterBenchmark("mac/gost-mac-12/gnutls", gnutlsMac, GNUTLS_MAC_GOST28147_TC26Z_IMIT);
    benchmark::RegisterBenchmark("mac/magma-mac/evp-vdengine", evpMac, NID_magma_mac);
    benchmark::RegisterBenchmark("mac/magma-mac/vdgost", ourMac, VD_CRYPT_MAGMA, kDefault);
    benchmark::RegisterBenchmark("mac/magma-mac/gnutls", gnutlsMac, GNUTLS_MAC_MAGMA_OMAC);
    benchmark::RegisterBenchmark("mac/kuznyechik-mac/evp-vdengine", evpMac, NID_kuznyechik_mac);
    benchmark::RegisterBenchmark("mac/kuznyechik-mac/vdgost", ourMac, VD_CRYPT_KUZNYECHIK, kDefault);
    benchmark::RegisterBenchmark("mac/kuznyechik-mac/gnutls", gnutlsMac, GNUTLS_MAC_KUZNYECHIK_OMAC);
}

void registerCiphers()
{
    struct Row {
        const char* name;
        int nid;
        // In order: cipher type, mode, meshing, IV length in bytes, and whether to decrypt.
        ModeRun primitives;
        gnutls_cipher_algorithm_t gnutls; // GNUTLS_CIPHER_UNKNOWN: none has it
    };
    constexpr int Z = VD_CRYPT_GOST89_Z;
    constexpr int A = VD_CRYPT_GOST89_CRYPTOPRO_A;
    constexpr int M = VD_CRYPT_MAGMA;
    constexpr int K = VD_CRYPT_KUZNYECHIK;
    constexpr int acpkm = VD_CRYPT_MESH_ACPKM;
    constexpr auto none = GNUTLS_CIPHER_UNKNOWN;
    // The NID and the primitive settings of an entry have to describe the same cipher. IV lengths
    // follow the mode: 0 for ECB, a whole block for CBC, OFB and CFB, and half a block for CTR,
    // which is 4 for Magma and 8 for Kuznyechik.
    const Row rows[] = {
        {"gost89", NID_id_Gost28147_89, {Z, VD_CRYPT_MODE_CFB, 0, 8, false}, GNUTLS_CIPHER_GOST28147_TC26Z_CFB},
        {"gost89-cnt", NID_gost89_cnt, {A, VD_CRYPT_MODE_CNT, 0, 8, false}, none},
        {"gost89-cnt-12", NID_gost89_cnt_12, {Z, VD_CRYPT_MODE_CNT, 0, 8, false}, GNUTLS_CIPHER_GOST28147_TC26Z_CNT},
        {"gost89-cbc", NID_gost89_cbc, {Z, VD_CRYPT_MODE_CBC, 0, 8, false}, none},
        {"gost89-ecb", NID_gost89_ecb, {Z, VD_CRYPT_MODE_ECB, 0, 0, false}, none},
        {"kuznyechik-ecb", NID_kuznyechik_ecb, {K, VD_CRYPT_MODE_ECB, 0, 0, false}, none},
        {"kuznyechik-cbc", NID_kuznyechik_cbc, {K, VD_CRYPT_MODE_CBC, 0, 16, false}, none},
        {"kuznyechik-ofb", NID_kuznyechik_ofb, {K, VD_CRYPT_MODE_OFB, 0, 16, false}, none},
        {"kuznyechik-cfb", NID_kuznyechik_cfb, {K, VD_CRYPT_MODE_CFB, 0, 16, false}, none},
        {"kuznyechik-ctr", NID_kuznyechik_ctr, {K, VD_CRYPT_MODE_CTR, 0, 8, false}, none},
        {"kuznyechik-ctr-acpkm", NID_kuznyechik_ctr_acpkm, {K, VD_CRYPT_MODE_CTR, acpkm, 8, false},
         GNUTLS_CIPHER_KUZNYECHIK_CTR_ACPKM},
        {"magma-ecb", NID_magma_ecb, {M, VD_CRYPT_MODE_ECB, 0, 0, false}, none},
        {"magma-cbc", NID_magma_cbc, {M, VD_CRYPT_MODE_CBC, 0, 8, false}, none},
        {"magma-ofb", NID_magma_ofb, {M, VD_CRYPT_MODE_OFB, 0, 8, false}, none},
        {"magma-cfb", NID_magma_cfb, {M, VD_CRYPT_MODE_CFB, 0, 8, false}, none},
        {"magma-ctr", NID_magma_ctr, {M, VD_CRYPT_MODE_CTR, 0, 4, false}, none},
        {"magma-ctr-acpkm", NID_magma_ctr_acpkm, {M, VD_CRYPT_MODE_CTR, acpkm, 4, false},
         GNUTLS_CIPHER_MAGMA_CTR_ACPKM},
    };
    // An entry gives two rows, or three when GnuTLS has the cipher: "magma-ecb" gives two,
    // "magma-ctr-acpkm" three. The library copies each name, so the temporary strings may go at
    // the end of the statement.
    for (const Row& row : rows) {
        const std::string base = std::string("cipher/") + row.name;
        benchmark::RegisterBenchmark((base + "/evp-vdengine").c_str(), evpCipher, row.nid);
        benchmark::RegisterBenchmark((base + "/vdgost").c_str(), ourMode, row.primitives);
        if (row.gnutls != none)
            benchmark::RegisterBenchmark((base + "/gnutls").c_str(), gnutlsCipher, row.gnutls);
    }
    // These stand outside the table because their primitive side needs a cipher and a MAC
    // together, which one ModeRun does not express.
    benchmark::RegisterBenchmark("cipher/magma-ctr-acpkm-omac/evp-vdengine", evpCipher, NID_magma_ctr_acpkm_omac);
    benchmark::RegisterBenchmark("cipher/magma-ctr-acpkm-omac/vdgost", ourOmacCipher, M, size_t{4});
    benchmark::RegisterBenchmark("cipher/kuznyechik-ctr-acpkm-omac/evp-vdengine", evpCipher,
                                 NID_kuznyechik_ctr_acpkm_omac);
    benchmark::RegisterBenchmark("cipher/kuznyechik-ctr-acpkm-omac/vdgost", ourOmacCipher, K, size_t{8});
}

// Initialising this constant registers the rows before main starts, which is when the benchmark
// library looks for them. The engine comes first, so that no EVP row is registered without it.
const bool registered = [] {
    if (!startEngine())
        std::abort();
    bench::startGcrypt();
    registerDigests();
    registerMacs();
    registerCiphers();
    return true;
}();

} // namespace

// Supplies main, which reads the benchmark flags, such as the filter, and runs the rows registered
// during static initialisation.
BENCHMARK_MAIN();
