// GOST R 34.10-2012 key generation, signing, verification and VKO per
// curve, next to libgcrypt and GnuTLS (the curves its nettle offers) doing
// the same in the same run: on digests, and on a message hashed with
// Streebog first as GnuTLS's data signing does.
#include "bench_support.h"
#include "vd_crypt_digest.h"
#include "vd_crypt_key.h"

#include <benchmark/benchmark.h>
#include <gcrypt.h>
#include <gnutls/abstract.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// The nonces come from GnuTLS's generator, the one its own signing uses,
// so that the signing rows compare the curve arithmetic.
int benchRandom(unsigned char* buffer, size_t length)
{
    // The callback reports plain success or failure, so GnuTLS's negative error codes are folded
    // into -1.
    return gnutls_rnd(GNUTLS_RND_RANDOM, buffer, length) == 0 ? 0 : -1;
}

// The static lambda runs once, on the first call, so whichever row comes first pays for the set-up
// before its timed loop starts. libgcrypt is started before the handle is made, and the handle
// then serves every row until the process ends; nothing here frees it.
vd_crypt_ctx* handle()
{
    static vd_crypt_ctx* h = [] {
        bench::startGcrypt();
        return bench::newHandle(benchRandom);
    }();
    return h;
}

// Owns one key context and a copy of its public key as bytes. Copying is deleted because the
// destructor frees the context, and two owners would free it twice.
struct Key {
    vd_crypt_key_ctx* key = nullptr;
    Bytes priv, pub;
    explicit Key(int curve)
    {
        vd_crypt_key_new(handle(), VD_CRYPT_KEY_GOSTR3410, curve, &key);
        vd_crypt_key_generate(key);
        size_t length = 64;
        priv.resize(length);
        vd_crypt_key_get_private(key, priv.data(), &length);
        // 128 bytes hold the largest public key, two coordinates of 64 bytes each. The length goes
        // in as the room available and comes back as the size written.
        length = 128;
        pub.resize(length);
        vd_crypt_key_get_public(key, pub.data(), &length);
        // ourVko passes pub.size() as the peer key's length, so the vector must shrink to what was
        // really written on the shorter curves.
        pub.resize(length);
    }
    ~Key() { vd_crypt_key_free(key); }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
};

// A fixed pattern as long as the curve's key, so that each library signs the same bytes. Values
// wrap at 256: byte 36 is 253 and byte 37 is 260 - 256 = 4; a 32-byte digest ends at 218, before
// any wrap.
Bytes digestFor(int curve)
{
    Bytes d(vd_crypt_paramset_key_size(curve));
    for (size_t i = 0; i < d.size(); ++i)
        d[i] = static_cast<unsigned char>(i * 7 + 1);
    return d;
}

void ourKeygen(benchmark::State& state)
{
    const int curve = int(state.range(0));
    vd_crypt_key_ctx* key = nullptr;
    // The context is made once, outside the timing; each iteration generates a new key into it.
    vd_crypt_key_new(handle(), VD_CRYPT_KEY_GOSTR3410, curve, &key);
    unsigned char pub[128];
    for (auto _ : state) {
        vd_crypt_key_generate(key);
        size_t length = sizeof pub;
        // Reading the public key belongs to the measured work, so the row covers the whole way to
        // a usable pair.
        benchmark::DoNotOptimize(vd_crypt_key_get_public(key, pub, &length));
    }
    vd_crypt_key_free(key);
}

void ourSign(benchmark::State& state)
{
    const int curve = int(state.range(0));
    Key k(curve);
    const Bytes digest = digestFor(curve);
    unsigned char sig[128];
    for (auto _ : state) {
        // The call overwrites the length with the size written, so each iteration has to offer the
        // full buffer again.
        size_t length = sizeof sig;
        benchmark::DoNotOptimize(vd_crypt_sign(k.key, digest.data(), digest.size(), sig, &length));
    }
}

void ourVerify(benchmark::State& state)
{
    const int curve = int(state.range(0));
    Key k(curve);
    const Bytes digest = digestFor(curve);
    Bytes sig(128);
    size_t length = sig.size();
    // Signed once before the loop, so that only verification is timed; the length it reports is
    // the one handed to vd_crypt_verify.
    vd_crypt_sign(k.key, digest.data(), digest.size(), sig.data(), &length);
    for (auto _ : state) {
        if (vd_crypt_verify(k.key, digest.data(), digest.size(), sig.data(), length) != VD_CRYPT_OK)
            state.SkipWithError("signature refused");
    }
}

// Derives a shared key from one pair's private half and the other pair's public bytes. Both pairs
// are made before the loop and the UKM is constant, so each iteration repeats the same derivation.
// The output is 32 bytes on the 512-bit curves too, since the hash is Streebog-256 throughout.
void ourVko(benchmark::State& state)
{
    const int curve = int(state.range(0));
    Key own(curve);
    Key peer(curve);
    const unsigned char ukm[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    unsigned char out[32];
    for (auto _ : state) {
        size_t length = sizeof out;
        benchmark::DoNotOptimize(vd_crypt_vko(VD_CRYPT_STREEBOG_256, own.key, peer.pub.data(), peer.pub.size(), ukm,
                                              sizeof ukm, out, &length));
    }
}

// libgcrypt: big-endian numbers, the digest as a big-endian value.
const char* gcryptCurve(int id)
{
    switch (id) {
    case VD_CRYPT_TC26_256_A: return "GOST2012-256-A";
    case VD_CRYPT_CRYPTOPRO_A: return "GOST2001-CryptoPro-A";
    case VD_CRYPT_CRYPTOPRO_B: return "GOST2001-CryptoPro-B";
    case VD_CRYPT_CRYPTOPRO_C: return "GOST2001-CryptoPro-C";
    case VD_CRYPT_TC26_512_A: return "GOST2012-512-tc26-A";
    case VD_CRYPT_TC26_512_B: return "GOST2012-512-tc26-B";
    // Of the ids in allCurves only VD_CRYPT_TC26_512_C gets here. A curve added there needs a case
    // of its own, or it would be measured as this one without any error.
    default: return "GOST2012-512-tc26-C";
    }
}

struct GcryptKey {
    gcry_sexp_t pair = nullptr, pub = nullptr, priv = nullptr;
    explicit GcryptKey(int curve)
    {
        gcry_sexp_t parameters = nullptr;
        gcry_sexp_build(&parameters, nullptr, "(genkey (ecc (curve %s)))", gcryptCurve(curve));
        gcry_pk_genkey(&pair, parameters);
        gcry_sexp_release(parameters);
        // gcry_sexp_find_token returns a new expression, not a pointer into the pair, which is why
        // the destructor releases all three.
        pub = gcry_sexp_find_token(pair, "public-key", 0);
        priv = gcry_sexp_find_token(pair, "private-key", 0);
    }
    ~GcryptKey()
    {
        gcry_sexp_release(pair);
        gcry_sexp_release(pub);
        gcry_sexp_release(priv);
    }
    GcryptKey(const GcryptKey&) = delete;
    GcryptKey& operator=(const GcryptKey&) = delete;
};

gcry_sexp_t gcryptData(const Bytes& digest)
{
    // Reversed so that byte 0 of the digest becomes the least significant: 01 08 0F ... is passed
    // as ... 0F 08 01. The expression keeps its own copy of the bytes, so this local may go; the
    // caller releases the result.
    Bytes value(digest.rbegin(), digest.rend());
    gcry_sexp_t data = nullptr;
    gcry_sexp_build(&data, nullptr, "(data (flags gost) (value %b))", int(value.size()), value.data());
    return data;
}

void gcryptKeygen(benchmark::State& state)
{
    // Called only for its side effect of starting libgcrypt, which must come before any other call
    // to it; the other libgcrypt rows do the same.
    handle();
    for (auto _ : state) {
        // Built and destroyed in each iteration, so the time includes parsing the curve
        // expression, splitting the pair and releasing it, where ourKeygen reuses one context.
        GcryptKey k(int(state.range(0)));
        benchmark::DoNotOptimize(k.pair);
    }
}

void gcryptSign(benchmark::State& state)
{
    handle();
    const int curve = int(state.range(0));
    GcryptKey k(curve);
    gcry_sexp_t data = gcryptData(digestFor(curve));
    for (auto _ : state) {
        gcry_sexp_t sig = nullptr;
        gcry_pk_sign(&sig, data, k.priv);
        // Every signature is a new allocation, so its release is part of the timed work.
        gcry_sexp_release(sig);
    }
    gcry_sexp_release(data);
}

void gcryptVerify(benchmark::State& state)
{
    handle();
    const int curve = int(state.range(0));
    GcryptKey k(curve);
    gcry_sexp_t data = gcryptData(digestFor(curve));
    gcry_sexp_t sig = nullptr;
    gcry_pk_sign(&sig, data, k.priv);
    for (auto _ : state) {
        if (gcry_pk_verify(sig, data, k.pub) != 0)
            state.SkipWithError("signature refused");
    }
    gcry_sexp_release(sig);
    gcry_sexp_release(data);
}

// GnuTLS over nettle; the curves its build offers.
gnutls_ecc_curve_t gnutlsCurve(int id)
{
    switch (id) {
    case VD_CRYPT_TC26_256_A: return GNUTLS_ECC_CURVE_GOST256A;
    case VD_CRYPT_CRYPTOPRO_A: return GNUTLS_ECC_CURVE_GOST256CPA;
    case VD_CRYPT_CRYPTOPRO_B: return GNUTLS_ECC_CURVE_GOST256CPB;
    case VD_CRYPT_CRYPTOPRO_C: return GNUTLS_ECC_CURVE_GOST256CPC;
    case VD_CRYPT_TC26_512_A: return GNUTLS_ECC_CURVE_GOST512A;
    case VD_CRYPT_TC26_512_B: return GNUTLS_ECC_CURVE_GOST512B;
    default: return GNUTLS_ECC_CURVE_GOST512C;
    }
}

bool isShortCurve(int id)
{
    return vd_crypt_paramset_key_size(id) == 32;
}

struct GnutlsKey {
    gnutls_privkey_t priv = nullptr;
    gnutls_pubkey_t pub = nullptr;
    bool ready = false;
    explicit GnutlsKey(int curve)
    {
        gnutls_privkey_init(&priv);
        gnutls_pubkey_init(&pub);
        // GnuTLS takes the curve through the bits argument, encoded by the macro. The public half
        // is imported only if generation succeeded; a failure of either leaves ready false, and
        // gnutlsRow then skips the row.
        ready = gnutls_privkey_generate(priv, isShortCurve(curve) ? GNUTLS_PK_GOST_12_256 : GNUTLS_PK_GOST_12_512,
                                        GNUTLS_CURVE_TO_BITS(gnutlsCurve(curve)), 0) == 0 &&
                gnutls_pubkey_import_privkey(pub, priv, 0, 0) == 0;
    }
    ~GnutlsKey()
    {
        gnutls_pubkey_deinit(pub);
        gnutls_privkey_deinit(priv);
    }
    GnutlsKey(const GnutlsKey&) = delete;
    GnutlsKey& operator=(const GnutlsKey&) = delete;
};

gnutls_sign_algorithm_t gnutlsSign(int curve)
{
    return isShortCurve(curve) ? GNUTLS_SIGN_GOST_256 : GNUTLS_SIGN_GOST_512;
}

// The message of the data-signing rows.
Bytes message()
{
    // A fixed 64-byte pattern, wrapping at 256: byte 19 is 252 and byte 20 is 265 - 256 = 9.
    Bytes m(64);
    for (size_t i = 0; i < m.size(); ++i)
        m[i] = static_cast<unsigned char>(i * 13 + 5);
    return m;
}

// Streebog of the message, as GnuTLS hashes before it signs.
Bytes ourHash(int curve, const Bytes& data)
{
    // The key size is also the digest size, 32 bytes for Streebog-256 and 64 for Streebog-512, so
    // the buffer fits whichever hash is chosen.
    Bytes d(vd_crypt_paramset_key_size(curve));
    vd_crypt_digest(isShortCurve(curve) ? VD_CRYPT_STREEBOG_256 : VD_CRYPT_STREEBOG_512, data.data(), data.size(),
                    d.data());
    return d;
}

void ourSignData(benchmark::State& state)
{
    const int curve = int(state.range(0));
    Key k(curve);
    const Bytes data = message();
    unsigned char sig[128];
    for (auto _ : state) {
        // Hashed inside the loop because gnutls_privkey_sign_data2 hashes on every call; moved
        // out, the two rows would no longer measure the same work.
        const Bytes digest = ourHash(curve, data);
        size_t length = sizeof sig;
        benchmark::DoNotOptimize(vd_crypt_sign(k.key, digest.data(), digest.size(), sig, &length));
    }
}

void ourVerifyData(benchmark::State& state)
{
    const int curve = int(state.range(0));
    Key k(curve);
    const Bytes data = message();
    Bytes sig(128);
    size_t length = sig.size();
    const Bytes first = ourHash(curve, data);
    vd_crypt_sign(k.key, first.data(), first.size(), sig.data(), &length);
    for (auto _ : state) {
        const Bytes digest = ourHash(curve, data);
        if (vd_crypt_verify(k.key, digest.data(), digest.size(), sig.data(), length) != VD_CRYPT_OK)
            state.SkipWithError("signature refused");
    }
}

// What a GnuTLS row signs: the digest, or the message that GnuTLS hashes
// with Streebog first.
enum class Signed { Hash, Data };

// Returns a negative code on failure. On success GnuTLS allocates sig->data, which the caller
// frees with gnutls_free.
int gnutlsSignOnce(const GnutlsKey& k, int curve, Signed what, const gnutls_datum_t& input, gnutls_datum_t* sig)
{
    return what == Signed::Hash ? gnutls_privkey_sign_hash2(k.priv, gnutlsSign(curve), 0, &input, sig)
                                : gnutls_privkey_sign_data2(k.priv, gnutlsSign(curve), 0, &input, sig);
}

int gnutlsVerifyOnce(const GnutlsKey& k, int curve, Signed what, const gnutls_datum_t& input,
                     const gnutls_datum_t& sig)
{
    return what == Signed::Hash ? gnutls_pubkey_verify_hash2(k.pub, gnutlsSign(curve), 0, &input, &sig)
                                : gnutls_pubkey_verify_data2(k.pub, gnutlsSign(curve), 0, &input, &sig);
}

// Signs or verifies per iteration; a row skips a curve GnuTLS lacks and
// stops at the first refusal.
void gnutlsRow(benchmark::State& state, Signed what, bool verify)
{
    const int curve = int(state.range(0));
    GnutlsKey k(curve);
    if (!k.ready) {
        state.SkipWithError("GnuTLS has no such curve");
        return;
    }
    Bytes bytes = what == Signed::Hash ? digestFor(curve) : message();
    // The datum only points into bytes, which must therefore stay alive and unresized until the
    // loop ends.
    const gnutls_datum_t input{bytes.data(), unsigned(bytes.size())};
    gnutls_datum_t sig{};
    // Verifying rows need one signature beforehand; signing rows skip this and leave sig empty, so
    // the final gnutls_free gets a null pointer, which is harmless.
    if (verify && gnutlsSignOnce(k, curve, what, input, &sig) < 0) {
        state.SkipWithError("GnuTLS refused to sign");
        return;
    }
    for (auto _ : state) {
        if (verify) {
            if (gnutlsVerifyOnce(k, curve, what, input, sig) < 0) {
                state.SkipWithError("signature refused");
                // Leaves the loop instead of returning, so that sig is still freed below.
                break;
            }
            continue;
        }
        gnutls_datum_t made{};
        if (gnutlsSignOnce(k, curve, what, input, &made) < 0) {
            state.SkipWithError("GnuTLS refused to sign");
            break;
        }
        gnutls_free(made.data);
    }
    gnutls_free(sig.data);
}

void gnutlsSignBench(benchmark::State& state)
{
    gnutlsRow(state, Signed::Hash, false);
}

void gnutlsVerifyBench(benchmark::State& state)
{
    gnutlsRow(state, Signed::Hash, true);
}

void gnutlsSignDataBench(benchmark::State& state)
{
    gnutlsRow(state, Signed::Data, false);
}

void gnutlsVerifyDataBench(benchmark::State& state)
{
    gnutlsRow(state, Signed::Data, true);
}

void allCurves(benchmark::internal::Benchmark* b)
{
    for (int id : {VD_CRYPT_TC26_256_A, VD_CRYPT_CRYPTOPRO_A, VD_CRYPT_CRYPTOPRO_B, VD_CRYPT_CRYPTOPRO_C,
                   VD_CRYPT_TC26_512_A, VD_CRYPT_TC26_512_B, VD_CRYPT_TC26_512_C})
        b->Arg(id);
    b->Unit(benchmark::kMicrosecond);
}

// The curves Debian's GnuTLS signs on.
void gnutlsCurves(benchmark::internal::Benchmark* b)
{
    b->Arg(VD_CRYPT_CRYPTOPRO_A)->Arg(VD_CRYPT_TC26_512_A)->Unit(benchmark::kMicrosecond);
}


} // namespace

// Rows run in the order registered, so the libraries' results for one operation stand next to each
// other in the report.
BENCHMARK(ourKeygen)->Apply(allCurves);
BENCHMARK(gcryptKeygen)->Apply(allCurves);
BENCHMARK(ourSign)->Apply(allCurves);
BENCHMARK(gcryptSign)->Apply(allCurves);
BENCHMARK(gnutlsSignBench)->Apply(gnutlsCurves);
BENCHMARK(ourVerify)->Apply(allCurves);
BENCHMARK(gcryptVerify)->Apply(allCurves);
BENCHMARK(gnutlsVerifyBench)->Apply(gnutlsCurves);
BENCHMARK(ourSignData)->Apply(allCurves);
BENCHMARK(gnutlsSignDataBench)->Apply(gnutlsCurves);
BENCHMARK(ourVerifyData)->Apply(allCurves);
BENCHMARK(gnutlsVerifyDataBench)->Apply(gnutlsCurves);
BENCHMARK(ourVko)->Apply(allCurves);

BENCHMARK_MAIN();
