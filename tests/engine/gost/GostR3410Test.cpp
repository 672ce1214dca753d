// GOST R 34.10-2012 key objects and signatures: sizes, setting and
// validating keys, generation, the RFC 7091 examples, signatures on every
// curve, refused signatures, and signatures exchanged both ways with GnuTLS.
#include "EcTestSupport.h"

#include "ec_scalar.h"
#include "key_ctx.h"
#include "vd_crypt_key.h"

#include <gcrypt.h>
#include <gnutls/abstract.h>
#include <gnutls/gnutls.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace {

using namespace gosttest;
using namespace vdgost::ec;

#if defined(__SANITIZE_ADDRESS__)
// Drives the GOST R 34.10 key and signature functions and compares them with independent results:
// OpenSSL point arithmetic for public keys, GnuTLS and libgcrypt for signatures in both
// directions, and published examples with a fixed k. Keys and signatures are little-endian halves,
// x || y and r || s, so signatures are reversed on the way to and from the other libraries. Tests
// on the GostR3410Curve fixture repeat for every curve of the table. fixedScalar is global state
// read by fixedFill, so it has to be set before the call that draws from it.
constexpr int kRounds = 2;
#else
// The cost multiplies over the curves. SignaturesVerifyAndAlteredOnesDoNot makes one signature and
// seven verifications a round, so 8 rounds on seven curves come to 56 signatures and 392
// verifications.
constexpr int kRounds = 8;
#endif

Bytes privateOf(vd_crypt_key_ctx* key)
{
    // Room for the longest private key, 64 bytes on a 512-bit curve. length goes in as the
    // capacity and comes back as the real size, so a 256-bit key is cut to 32 bytes.
    Bytes out(64);
    size_t length = out.size();
    // EXPECT and not ASSERT, because ASSERT needs a function returning void. After a failure the
    // caller still gets a buffer and the test goes on.
    EXPECT_EQ(vd_crypt_key_get_private(key, out.data(), &length), VD_CRYPT_OK);
    out.resize(length);
    return out;
}

Bytes sign(vd_crypt_key_ctx* key, const Bytes& digest)
{
    // Twice the longest coordinate, for r || s on a 512-bit curve.
    Bytes out(128);
    size_t length = out.size();
    EXPECT_EQ(vd_crypt_sign(key, digest.data(), digest.size(), out.data(), &length), VD_CRYPT_OK);
    out.resize(length);
    return out;
}

Bytes concat(const Bytes& a, const Bytes& b)
{
    Bytes r = a;
    r.insert(r.end(), b.begin(), b.end());
    return r;
}

TEST(GostR3410Keys, SizesAndObjectArguments)
{
    for (int id : allCurveIds()) {
        // Ids below 70 are the curves with 32-byte coordinates. A public key is two coordinates,
        // so 64 or 128 bytes.
        const size_t l = id < 70 ? 32 : 64;
        EXPECT_EQ(vd_crypt_paramset_key_size(id), l);
        EXPECT_EQ(vd_crypt_paramset_pubkey_size(id), 2 * l);
    }
    // An id outside the table gives size 0 and not a status code.
    EXPECT_EQ(vd_crypt_paramset_key_size(46), 0u);
    EXPECT_EQ(vd_crypt_paramset_pubkey_size(0), 0u);

    HandlePtr handle = makeHandle();
    vd_crypt_key_ctx* k = nullptr;
    EXPECT_EQ(vd_crypt_key_new(nullptr, 1, VD_CRYPT_CRYPTOPRO_A, &k), VD_CRYPT_INVALID_ARGUMENT);
    EXPECT_EQ(vd_crypt_key_new(handle.get(), 1, VD_CRYPT_CRYPTOPRO_A, nullptr), VD_CRYPT_INVALID_ARGUMENT);
    // The algorithm is judged apart from the parameter set: 2 stops at BAD_ALG, while 1 with an
    // unknown set in the next call gives INVALID_PARAMSET.
    EXPECT_EQ(vd_crypt_key_new(handle.get(), 2, VD_CRYPT_CRYPTOPRO_A, &k), VD_CRYPT_BAD_ALG);
    EXPECT_EQ(vd_crypt_key_new(handle.get(), 1, 1001, &k), VD_CRYPT_INVALID_PARAMSET);
    // None of the refused calls may have written to the output pointer.
    EXPECT_EQ(k, nullptr);
    KeyPtr key = newKey(handle.get(), VD_CRYPT_TC26_512_B);
    EXPECT_EQ(vd_crypt_key_type(key.get()), VD_CRYPT_KEY_GOSTR3410);
    EXPECT_EQ(vd_crypt_key_paramset(key.get()), VD_CRYPT_TC26_512_B);
    EXPECT_EQ(vd_crypt_key_type(nullptr), 0);
    EXPECT_EQ(vd_crypt_key_paramset(nullptr), 0);
    vd_crypt_key_free(nullptr);

    // An empty key has nothing to give.
    size_t length = 128;
    uint8_t out[128];
    EXPECT_EQ(vd_crypt_key_get_public(key.get(), out, &length), VD_CRYPT_NOT_INITIALIZED);
    EXPECT_EQ(vd_crypt_key_get_private(key.get(), out, &length), VD_CRYPT_NOT_INITIALIZED);
    // The key is still empty here, so a null length is reported ahead of the missing key.
    EXPECT_EQ(vd_crypt_key_get_public(key.get(), out, nullptr), VD_CRYPT_INVALID_ARGUMENT);
    EXPECT_EQ(vd_crypt_key_get_private(nullptr, out, &length), VD_CRYPT_INVALID_ARGUMENT);
    const uint8_t digest[64] = {1};
    // Digest and signature have the right lengths for this 512-bit curve, which leaves the missing
    // key as the reason for the refusal.
    EXPECT_EQ(vd_crypt_verify(key.get(), digest, 64, out, 128), VD_CRYPT_NOT_INITIALIZED);
}

// The parameter is a curve id. A derived suite can be instantiated with a shorter list of ids.
class GostR3410Curve : public ::testing::TestWithParam<int> {
protected:
    // The lookup result is dereferenced at once, so a suite may be instantiated only with ids that
    // findCurve knows.
    const Curve& curve() const { return *findCurve(GetParam()); }
    size_t length() const { return curve().length; }
};

TEST_P(GostR3410Curve, GeneratedKeyReadsBackAndValidates)
{
    HandlePtr handle = makeHandle();
    KeyPtr key = newKey(handle.get(), GetParam());
    ASSERT_EQ(vd_crypt_key_generate(key.get()), VD_CRYPT_OK);
    size_t length = 0;
    // A null buffer turns the call into a size query: it succeeds whatever length held and stores
    // the size needed.
    EXPECT_EQ(vd_crypt_key_get_private(key.get(), nullptr, &length), VD_CRYPT_OK);
    EXPECT_EQ(length, this->length());
    length = 0;
    EXPECT_EQ(vd_crypt_key_get_public(key.get(), nullptr, &length), VD_CRYPT_OK);
    EXPECT_EQ(length, 2 * this->length());
    uint8_t small[128];
    // One byte short. The refusal also reports the needed size: with 32-byte coordinates 63 goes
    // in and 64 comes back.
    length = 2 * this->length() - 1;
    EXPECT_EQ(vd_crypt_key_get_public(key.get(), small, &length), VD_CRYPT_INVALID_LENGTH);
    EXPECT_EQ(length, 2 * this->length());
    length = this->length() - 1;
    EXPECT_EQ(vd_crypt_key_get_private(key.get(), small, &length), VD_CRYPT_INVALID_LENGTH);

    const Bytes priv = privateOf(key.get());
    const Bytes pub = publicOf(key.get());
    // The public key is d G, by OpenSSL.
    const OpenSslCurve reference(curve());
    Limbs x, y;
    // The base point comes from the library's own curve record, but the multiplication is
    // OpenSSL's, so an error in the library's point arithmetic shows up as a difference.
    ASSERT_TRUE(reference.multiply(fromBytes(curve(), priv.data()).data(), curve().gx, curve().gy, x, y));
    EXPECT_EQ(toHex(pub), toHex(concat(toBytes(curve(), x.data()), toBytes(curve(), y.data()))));

    KeyPtr copy = newKey(handle.get(), GetParam());
    // The last argument asks for validation; 0 stores the key unchecked, as
    // ValidationRefusesBadKeys shows.
    EXPECT_EQ(vd_crypt_key_set(copy.get(), pub.data(), pub.size(), priv.data(), priv.size(), 1), VD_CRYPT_OK);
    EXPECT_EQ(toHex(publicOf(copy.get())), toHex(pub));
    KeyPtr onlyPublic = newKey(handle.get(), GetParam());
    EXPECT_EQ(vd_crypt_key_set(onlyPublic.get(), pub.data(), pub.size(), nullptr, 0, 1), VD_CRYPT_OK);
    EXPECT_EQ(vd_crypt_key_get_private(onlyPublic.get(), small, &length), VD_CRYPT_NOT_INITIALIZED);
    // Generating again replaces the key and forgets the old public key.
    ASSERT_EQ(vd_crypt_key_generate(copy.get()), VD_CRYPT_OK);
    // This would fail if the public point of the old private key were kept beside the new one.
    EXPECT_NE(toHex(publicOf(copy.get())), toHex(pub));
}

TEST_P(GostR3410Curve, ValidationRefusesBadKeys)
{
    const Curve& c = curve();
    const size_t l = length();
    HandlePtr handle = makeHandle();
    KeyPtr key = newKey(handle.get(), GetParam());
    KeyPtr other = newKey(handle.get(), GetParam());
    ASSERT_EQ(vd_crypt_key_generate(other.get()), VD_CRYPT_OK);
    const Bytes otherPub = publicOf(other.get());
    ASSERT_EQ(vd_crypt_key_generate(key.get()), VD_CRYPT_OK);
    const Bytes priv = privateOf(key.get());
    const Bytes pub = publicOf(key.get());

    const Bytes q = toBytes(c, c.q);
    const Bytes zero(l, 0);
    // The values that bound the permitted range 0 < d < q, neither of which belongs to it.
    for (const Bytes& bad : {q, zero}) {
        EXPECT_EQ(vd_crypt_key_set(key.get(), nullptr, 0, bad.data(), l, 1), VD_CRYPT_INVALID_KEY);
        // Unchecked, it is stored as given.
        KeyPtr unchecked = newKey(handle.get(), GetParam());
        EXPECT_EQ(vd_crypt_key_set(unchecked.get(), nullptr, 0, bad.data(), l, 0), VD_CRYPT_OK);
        EXPECT_EQ(toHex(privateOf(unchecked.get())), toHex(bad));
    }
    Bytes minusY(l);
    Limbs my(kMaxLimbs);
    // p - y is the y coordinate of -G, which has the same x. With p = 23 and y = 5 it is 18, and 5
    // + 18 is 0 modulo 23. The subtraction runs over kMaxLimbs, so the shorter curves need their
    // upper limbs to be zero.
    sub<kMaxLimbs>(my.data(), c.p, c.gy);
    const Bytes g = concat(toBytes(c, c.gx), toBytes(c, c.gy));
    const Bytes minusG = concat(toBytes(c, c.gx), toBytes(c, my.data()));
    Bytes offCurve = pub;
    // Byte l is the lowest byte of y. For one x only y and p - y lie on the curve, and the flip
    // moves y by just one.
    offCurve[l] ^= 1;
    // G and -G do lie on the curve, but they are the public keys of d = 1 and d = q - 1, and
    // validation refuses them.
    for (const Bytes& bad : {g, minusG, offCurve}) {
        EXPECT_EQ(vd_crypt_key_set(key.get(), bad.data(), bad.size(), nullptr, 0, 1), VD_CRYPT_INVALID_KEY);
        EXPECT_EQ(vd_crypt_key_set(key.get(), bad.data(), bad.size(), priv.data(), l, 1), VD_CRYPT_INVALID_KEY);
        EXPECT_EQ(vd_crypt_key_set(key.get(), bad.data(), bad.size(), nullptr, 0, 0), VD_CRYPT_OK);
    }
    // A valid public key that belongs to another private key.
    EXPECT_EQ(vd_crypt_key_set(key.get(), otherPub.data(), otherPub.size(), priv.data(), l, 1), VD_CRYPT_INVALID_KEY);

    EXPECT_EQ(vd_crypt_key_set(nullptr, pub.data(), 2 * l, nullptr, 0, 1), VD_CRYPT_INVALID_ARGUMENT);
    EXPECT_EQ(vd_crypt_key_set(key.get(), nullptr, 0, nullptr, 0, 1), VD_CRYPT_INVALID_ARGUMENT);
    // A part is left out by passing null together with length 0. Null with any other length is a
    // wrong argument, for the public and the private part alike, and not a wrong length.
    EXPECT_EQ(vd_crypt_key_set(key.get(), nullptr, 2 * l, priv.data(), l, 1), VD_CRYPT_INVALID_ARGUMENT);
    EXPECT_EQ(vd_crypt_key_set(key.get(), pub.data(), 2 * l, nullptr, l, 1), VD_CRYPT_INVALID_ARGUMENT);
    EXPECT_EQ(vd_crypt_key_set(key.get(), pub.data(), 2 * l - 1, nullptr, 0, 1), VD_CRYPT_INVALID_LENGTH);
    EXPECT_EQ(vd_crypt_key_set(key.get(), nullptr, 0, priv.data(), l + 1, 1), VD_CRYPT_INVALID_LENGTH);
}

TEST_P(GostR3410Curve, SignaturesVerifyAndAlteredOnesDoNot)
{
    const Curve& c = curve();
    const size_t l = length();
    HandlePtr handle = makeHandle();
    KeyPtr key = newKey(handle.get(), GetParam());
    ASSERT_EQ(vd_crypt_key_generate(key.get()), VD_CRYPT_OK);
    const Bytes pub = publicOf(key.get());
    // This object holds the public part only, so a signature it accepts was checked without the
    // private key.
    KeyPtr verifier = newKey(handle.get(), GetParam());
    ASSERT_EQ(vd_crypt_key_set(verifier.get(), pub.data(), pub.size(), nullptr, 0, 1), VD_CRYPT_OK);
    // Seeding with the curve id repeats the same digests on each run. The braces matter: with
    // parentheses this line would declare a function.
    std::mt19937_64 random{uint64_t(GetParam())};
    for (int round = 0; round < kRounds; ++round) {
        const Bytes digest = randomBytes(random, l);
        const Bytes sig = sign(key.get(), digest);
        ASSERT_EQ(sig.size(), 2 * l);
        EXPECT_EQ(vd_crypt_verify(verifier.get(), digest.data(), l, sig.data(), sig.size()), VD_CRYPT_OK);
        EXPECT_EQ(vd_crypt_verify(key.get(), digest.data(), l, sig.data(), sig.size()), VD_CRYPT_OK);
        // The lowest and highest byte of r, then of s. With l = 32 these are bytes 0, 31, 32 and
        // 63.
        for (size_t position : {size_t(0), l - 1, l, 2 * l - 1}) {
            Bytes altered = sig;
            altered[position] ^= 0x10;
            EXPECT_EQ(vd_crypt_verify(verifier.get(), digest.data(), l, altered.data(), altered.size()),
                      VD_CRYPT_INVALID_SIGNATURE)
                << "byte " << position;
        }
        Bytes otherDigest = digest;
        // Each round alters another byte: round 3 changes the digest by 256^3. That is no multiple
        // of q, so the digest differs modulo q as well and the signature must fail.
        otherDigest[round % l] ^= 1;
        EXPECT_EQ(vd_crypt_verify(verifier.get(), otherDigest.data(), l, sig.data(), sig.size()),
                  VD_CRYPT_INVALID_SIGNATURE);
    }
    // r and s outside 0 < r, s < q.
    const Bytes digest = randomBytes(random, l);
    const Bytes sig = sign(key.get(), digest);
    const Bytes r(sig.begin(), sig.begin() + long(l));
    const Bytes s(sig.begin() + long(l), sig.end());
    const Bytes zero(l, 0);
    const Bytes q = toBytes(c, c.q);
    // The addition below covers just the curve's 4 or 8 limbs, so its carry tells whether the sum
    // left the coordinate length and not the full vector.
    Limbs qPlusS = fromBytes(c, s.data());
    // s + q, where it still fits the coordinate length: s modulo q is s.
    const uint64_t carry = c.limbs == 4 ? add<4>(qPlusS.data(), qPlusS.data(), c.q)
                                        : add<8>(qPlusS.data(), qPlusS.data(), c.q);
    for (const Bytes& bad : {concat(zero, s), concat(r, zero), concat(q, s), concat(r, q)})
        EXPECT_EQ(vd_crypt_verify(verifier.get(), digest.data(), l, bad.data(), bad.size()),
                  VD_CRYPT_INVALID_SIGNATURE);
    // No carry means s + q can be written in l bytes. With one-byte numbers and q = 200, s = 40
    // gives 240 and is tried, while s = 100 gives 300 and is skipped. A verifier that reduced s
    // without checking its range would accept this second form of the signature.
    if (carry == 0) {
        const Bytes wrapped = concat(r, toBytes(c, qPlusS.data()));
        EXPECT_EQ(vd_crypt_verify(verifier.get(), digest.data(), l, wrapped.data(), wrapped.size()),
                  VD_CRYPT_INVALID_SIGNATURE);
    }
}

TEST_P(GostR3410Curve, DigestOfZeroIsSignedAsOne)
{
    const size_t l = length();
    HandlePtr handle = makeHandle();
    KeyPtr key = newKey(handle.get(), GetParam());
    ASSERT_EQ(vd_crypt_key_generate(key.get()), VD_CRYPT_OK);
    const Bytes zero(l, 0);
    Bytes one(l, 0);
    // Numbers are little-endian, so the first byte holds the 1.
    one[0] = 1;
    const Bytes q = toBytes(curve(), curve().q);
    const Bytes sig = sign(key.get(), zero);
    EXPECT_EQ(vd_crypt_verify(key.get(), one.data(), l, sig.data(), sig.size()), VD_CRYPT_OK);
    // q is 0 modulo q, so as a digest it is replaced by 1 too. This shows that the test for zero
    // comes after the reduction.
    EXPECT_EQ(vd_crypt_verify(key.get(), q.data(), l, sig.data(), sig.size()), VD_CRYPT_OK);
}

// GnuTLS signs on the curves of its nettle: CryptoPro-A (tc26 256 B) and
// tc26 512 A. It keeps raw keys little-endian and writes a signature as s || r,
// both big-endian: the byte reversal of r || s little-endian.
gnutls_ecc_curve_t gnutlsCurve(int id)
{
    // Any id other than CryptoPro-A gets the 512-bit curve, so the suite using this must list no
    // other curves than these two.
    return id == VD_CRYPT_CRYPTOPRO_A ? GNUTLS_ECC_CURVE_GOST256CPA : GNUTLS_ECC_CURVE_GOST512A;
}

// A failed ASSERT leaves the test at once, so the release sits in a destructor. The null start
// values count when the first init fails, because the destructor runs then as well.
struct GnutlsKeys {
    gnutls_privkey_t priv = nullptr;
    gnutls_pubkey_t pub = nullptr;
    ~GnutlsKeys()
    {
        gnutls_privkey_deinit(priv);
        gnutls_pubkey_deinit(pub);
    }
};

// The result points into b and copies nothing: b has to outlive it and must not be resized
// meanwhile. The reference is not const because gnutls_datum_t holds a pointer to mutable bytes.
gnutls_datum_t datum(Bytes& b)
{
    return {b.data(), unsigned(b.size())};
}

// A suite of its own, so that it can be limited to the curves gnutlsCurve maps.
class GostR3410Gnutls : public GostR3410Curve {};

TEST_P(GostR3410Gnutls, SignaturesInteroperateBothWays)
{
    const size_t l = length();
    const gnutls_sign_algorithm_t algorithm = l == 32 ? GNUTLS_SIGN_GOST_256 : GNUTLS_SIGN_GOST_512;
    const gnutls_digest_algorithm_t digestAlgorithm = l == 32 ? GNUTLS_DIG_STREEBOG_256 : GNUTLS_DIG_STREEBOG_512;
    HandlePtr handle = makeHandle();
    KeyPtr key = newKey(handle.get(), GetParam());
    ASSERT_EQ(vd_crypt_key_generate(key.get()), VD_CRYPT_OK);
    Bytes d = privateOf(key.get());
    const Bytes pub = publicOf(key.get());
    // The raw import takes x, y and d as separate little-endian numbers, so the public key is only
    // split and not reversed.
    Bytes x(pub.begin(), pub.begin() + long(l));
    Bytes y(pub.begin() + long(l), pub.end());
    GnutlsKeys theirs;
    ASSERT_EQ(gnutls_privkey_init(&theirs.priv), 0);
    ASSERT_EQ(gnutls_pubkey_init(&theirs.pub), 0);
    const gnutls_datum_t dx = datum(x), dy = datum(y), dd = datum(d);
    ASSERT_EQ(gnutls_privkey_import_gost_raw(theirs.priv, gnutlsCurve(GetParam()), digestAlgorithm,
                                             GNUTLS_GOST_PARAMSET_UNKNOWN, &dx, &dy, &dd),
              0);
    ASSERT_EQ(gnutls_pubkey_import_gost_raw(theirs.pub, gnutlsCurve(GetParam()), digestAlgorithm,
                                            GNUTLS_GOST_PARAMSET_UNKNOWN, &dx, &dy),
              0);
    std::mt19937_64 random(uint64_t(GetParam()) + 5);
    for (int round = 0; round < kRounds; ++round) {
        Bytes digest = randomBytes(random, l);
        // The digest goes to GnuTLS in the same byte order the library uses; only the signature is
        // turned round.
        const gnutls_datum_t hash = datum(digest);
        // Ours to GnuTLS.
        Bytes ours = sign(key.get(), digest);
        // Reversing the whole buffer swaps the halves and the bytes in them together: with
        // two-byte halves, r0 r1 s0 s1 becomes s1 s0 r1 r0.
        std::reverse(ours.begin(), ours.end());
        const gnutls_datum_t oursDatum = datum(ours);
        EXPECT_GE(gnutls_pubkey_verify_hash2(theirs.pub, algorithm, 0, &hash, &oursDatum), 0);
        // The buffer is changed in place and oursDatum points to it, so the good signature has to
        // be verified before this. The altered byte is the highest one of r, which now begins the
        // second half.
        ours[ours.size() / 2] ^= 1;
        const gnutls_datum_t alteredDatum = datum(ours);
        EXPECT_LT(gnutls_pubkey_verify_hash2(theirs.pub, algorithm, 0, &hash, &alteredDatum), 0);
        // GnuTLS to ours.
        gnutls_datum_t sig{};
        ASSERT_EQ(gnutls_privkey_sign_hash2(theirs.priv, algorithm, 0, &hash, &sig), 0);
        Bytes reversed(sig.data, sig.data + sig.size);
        // GnuTLS allocated the signature, so it is freed with gnutls_free, after the bytes have
        // been copied.
        gnutls_free(sig.data);
        ASSERT_EQ(reversed.size(), 2 * l);
        std::reverse(reversed.begin(), reversed.end());
        EXPECT_EQ(vd_crypt_verify(key.get(), digest.data(), l, reversed.data(), reversed.size()), VD_CRYPT_OK);
    }
}

INSTANTIATE_TEST_SUITE_P(AllCurves, GostR3410Curve, ::testing::ValuesIn(allCurveIds()),
                         [](const auto& testCase) { return curveName(testCase.param); });
INSTANTIATE_TEST_SUITE_P(NettleCurves, GostR3410Gnutls,
                         ::testing::Values(VD_CRYPT_CRYPTOPRO_A, VD_CRYPT_TC26_512_A),
                         [](const auto& testCase) { return curveName(testCase.param); });

// libgcrypt knows all seven curves. Its numbers are big-endian, and it
// takes the digest as a big-endian number: the reversed digest bytes.
const char* gcryptCurve(int id)
{
    switch (id) {
    case VD_CRYPT_TC26_256_A: return "GOST2012-256-A";
    case VD_CRYPT_CRYPTOPRO_A: return "GOST2001-CryptoPro-A";
    case VD_CRYPT_CRYPTOPRO_B: return "GOST2001-CryptoPro-B";
    case VD_CRYPT_CRYPTOPRO_C: return "GOST2001-CryptoPro-C";
    case VD_CRYPT_TC26_512_A: return "GOST2012-512-tc26-A";
    case VD_CRYPT_TC26_512_B: return "GOST2012-512-tc26-B";
    // Stands for tc26 512 C, but also catches any id not listed, so a curve added to the table
    // needs a case here.
    default: return "GOST2012-512-tc26-C";
    }
}

// gcry_sexp_t is already a pointer, which is why the owner below is declared over gcry_sexp, the
// struct behind it.
struct SexpDeleter {
    void operator()(gcry_sexp_t s) const { gcry_sexp_release(s); }
};
using SexpPtr = std::unique_ptr<gcry_sexp, SexpDeleter>;

SexpPtr buildSexp(const std::string& format, const std::vector<Bytes>& values)
{
    // Each %b takes a pointer to its length and a pointer to its data pointer.
    gcry_sexp_t out = nullptr;
    // Both vectors get their full size up front because arguments keeps the addresses of their
    // elements. Growing them in the loop could move the elements and leave those addresses
    // dangling.
    std::vector<int> lengths(values.size());
    std::vector<const uint8_t*> pointers(values.size());
    std::vector<void*> arguments;
    // Two entries go in per value, in the order of the %b marks: for a point and d they are length
    // 0, pointer 0, length 1, pointer 1.
    for (size_t i = 0; i < values.size(); ++i) {
        lengths[i] = int(values[i].size());
        pointers[i] = values[i].data();
        arguments.push_back(&lengths[i]);
        arguments.push_back(&pointers[i]);
    }
    EXPECT_EQ(gcry_sexp_build_array(&out, nullptr, format.c_str(), arguments.data()), 0u) << format;
    return SexpPtr(out);
}

Bytes reversed(Bytes b)
{
    std::reverse(b.begin(), b.end());
    return b;
}

// A number of a libgcrypt result, little-endian over length bytes.
Bytes gcryptNumber(gcry_sexp_t sexp, const char* name, size_t length)
{
    // The token is a list such as (r data): element 0 is the name and element 1, read below, the
    // number.
    SexpPtr token(gcry_sexp_find_token(sexp, name, 0));
    EXPECT_NE(token, nullptr) << name;
    size_t size = 0;
    const char* data = gcry_sexp_nth_data(token.get(), 1, &size);
    // data points into the token, so the bytes are copied while the token is still owned here.
    Bytes be(data, data + size);
    // A big-endian number may carry a leading zero byte: 33 bytes starting with 00 become 32.
    while (be.size() > length && be.front() == 0)
        be.erase(be.begin());
    // A number with a small value can come back shorter. One of 31 bytes gets a zero in front, so
    // that r || s keeps its fixed layout.
    be.insert(be.begin(), length - be.size(), 0);
    return reversed(be);
}

TEST_P(GostR3410Curve, SignaturesInteroperateWithLibgcrypt)
{
    ASSERT_TRUE(startGcrypt());
    const size_t l = length();
    HandlePtr handle = makeHandle();
    KeyPtr key = newKey(handle.get(), GetParam());
    ASSERT_EQ(vd_crypt_key_generate(key.get()), VD_CRYPT_OK);
    const Bytes pub = publicOf(key.get());
    // 0x04 marks an uncompressed point, followed by x and y in big-endian order. With l = 32 the
    // point takes 65 bytes.
    Bytes point{0x04};
    point = concat(point, reversed(Bytes(pub.begin(), pub.begin() + long(l))));
    point = concat(point, reversed(Bytes(pub.begin() + long(l), pub.end())));
    // This local hides the curveName helper that the suites use for test names.
    const std::string curveName = gcryptCurve(GetParam());
    SexpPtr publicKey = buildSexp("(public-key (ecc (curve " + curveName + ") (q %b)))", {point});
    SexpPtr privateKey = buildSexp("(private-key (ecc (curve " + curveName + ") (q %b) (d %b)))",
                                   {point, reversed(privateOf(key.get()))});
    std::mt19937_64 random(uint64_t(GetParam()) + 11);
    for (int round = 0; round < kRounds; ++round) {
        const Bytes digest = randomBytes(random, l);
        SexpPtr data = buildSexp("(data (flags gost) (value %b))", {reversed(digest)});
        // Ours to libgcrypt.
        const Bytes ours = sign(key.get(), digest);
        const Bytes r(ours.begin(), ours.begin() + long(l));
        const Bytes s(ours.begin() + long(l), ours.end());
        SexpPtr sig = buildSexp("(sig-val (gost (r %b) (s %b)))", {reversed(r), reversed(s)});
        EXPECT_EQ(gcry_pk_verify(sig.get(), data.get(), publicKey.get()), 0u);
        Bytes alteredS = s;
        // s is still little-endian here, so this changes its lowest bit; the reversal follows when
        // the expression is built.
        alteredS[0] ^= 1;
        SexpPtr altered = buildSexp("(sig-val (gost (r %b) (s %b)))", {reversed(r), reversed(alteredS)});
        EXPECT_NE(gcry_pk_verify(altered.get(), data.get(), publicKey.get()), 0u);
        // libgcrypt to ours.
        gcry_sexp_t theirs = nullptr;
        ASSERT_EQ(gcry_pk_sign(&theirs, data.get(), privateKey.get()), 0u);
        // Takes ownership at once, so the result is released at the end of the round. theirs stays
        // usable until then.
        SexpPtr theirsOwner(theirs);
        // r and s are looked up by name and brought to l bytes each, which gives the library's r
        // || s whatever their order in the expression.
        const Bytes signature = concat(gcryptNumber(theirs, "r", l), gcryptNumber(theirs, "s", l));
        EXPECT_EQ(vd_crypt_verify(key.get(), digest.data(), l, signature.data(), signature.size()), VD_CRYPT_OK);
    }
}

// The scalar k of a published example: each draw returns it.
Bytes fixedScalar;
// Bytes past the end of fixedScalar are filled with zeros, so a short little-endian value keeps
// its meaning: {5} stretched to 32 bytes is still the number 5. Returning 0 reports success.
int fixedFill(unsigned char* buffer, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        buffer[i] = i < fixedScalar.size() ? fixedScalar[i] : 0;
    return 0;
}

// The curve is held as a function and not as a reference, so the record is fetched when the test
// runs and not while the parameter list is built.
struct PublishedSignature {
    const char* section;
    const Curve& (*curve)();
};

class GostR3410Published : public ::testing::TestWithParam<PublishedSignature> {};

TEST_P(GostR3410Published, ReproducesTheExample)
{
    const Curve& c = GetParam().curve();
    for (const Vector& v : loadVectors("gostr3410.txt", GetParam().section)) {
        // The handle is seeded here, before this example's k is in place. That does no harm,
        // because the expected r and s depend only on the k drawn while signing.
        HandlePtr handle = makeHandle(fixedFill);
        vd_crypt_key_ctx* raw = nullptr;
        // The RFC curves are outside the table, so the key is made from the curve record and not
        // from an id.
        ASSERT_EQ(vd_crypt_key_new_on_curve(handle.get(), &c, &raw), VD_CRYPT_OK);
        KeyPtr key(raw);
        const Bytes pub = concat(v.bytes("public_x"), v.bytes("public_y"));
        const Bytes priv = v.bytes("private");
        // Validation derives d G and compares it with the example's Q.
        ASSERT_EQ(vd_crypt_key_set(key.get(), pub.data(), pub.size(), priv.data(), priv.size(), 1), VD_CRYPT_OK);
        const Bytes digest = v.bytes("digest");
        // Has to be set before signing; from here on each draw of the handle returns this k.
        fixedScalar = v.bytes("k");
        const Bytes expected = concat(v.bytes("r"), v.bytes("s"));
        EXPECT_EQ(toHex(sign(key.get(), digest)), toHex(expected));
        vd_crypt_key_ctx* rawVerifier = nullptr;
        ASSERT_EQ(vd_crypt_key_new_on_curve(handle.get(), &c, &rawVerifier), VD_CRYPT_OK);
        KeyPtr verifier(rawVerifier);
        ASSERT_EQ(vd_crypt_key_set(verifier.get(), pub.data(), pub.size(), nullptr, 0, 1), VD_CRYPT_OK);
        EXPECT_EQ(vd_crypt_verify(verifier.get(), digest.data(), digest.size(), expected.data(), expected.size()),
                  VD_CRYPT_OK);
        Bytes altered = expected;
        // Byte 3 belongs to r, as r comes first.
        altered[3] ^= 4;
        EXPECT_EQ(vd_crypt_verify(verifier.get(), digest.data(), digest.size(), altered.data(), altered.size()),
                  VD_CRYPT_INVALID_SIGNATURE);
        // Still good after the refusal.
        EXPECT_EQ(vd_crypt_verify(verifier.get(), digest.data(), digest.size(), expected.data(), expected.size()),
                  VD_CRYPT_OK);
    }
}

// The test names are chosen by position, so the 256-bit example has to stay first.
INSTANTIATE_TEST_SUITE_P(Rfc7091, GostR3410Published,
                         ::testing::Values(PublishedSignature{"sign-256", rfc7091Curve256},
                                           PublishedSignature{"sign-512", rfc7091Curve512}),
                         [](const auto& testCase) { return testCase.index == 0 ? "bits256" : "bits512"; });

TEST(GostR3410Sign, ArgumentsStatesAndRandomSources)
{
    HandlePtr handle = makeHandle();
    KeyPtr key = newKey(handle.get(), VD_CRYPT_CRYPTOPRO_A);
    Bytes digest(32, 7);
    uint8_t out[64];
    size_t length = sizeof out;
    // Signing with an empty key gives INVALID_KEY, unlike reading or verifying with one, which
    // give NOT_INITIALIZED.
    EXPECT_EQ(vd_crypt_sign(key.get(), digest.data(), 32, out, &length), VD_CRYPT_INVALID_KEY);
    ASSERT_EQ(vd_crypt_key_generate(key.get()), VD_CRYPT_OK);
    EXPECT_EQ(vd_crypt_sign(nullptr, digest.data(), 32, out, &length), VD_CRYPT_INVALID_ARGUMENT);
    EXPECT_EQ(vd_crypt_sign(key.get(), nullptr, 32, out, &length), VD_CRYPT_INVALID_ARGUMENT);
    EXPECT_EQ(vd_crypt_sign(key.get(), digest.data(), 32, out, nullptr), VD_CRYPT_INVALID_ARGUMENT);
    EXPECT_EQ(vd_crypt_sign(key.get(), digest.data(), 31, out, &length), VD_CRYPT_INVALID_LENGTH);
    length = 0;
    EXPECT_EQ(vd_crypt_sign(key.get(), digest.data(), 32, nullptr, &length), VD_CRYPT_OK);
    EXPECT_EQ(length, 64u);
    // One byte too small is refused, and length is corrected from 63 to 64.
    length = 63;
    EXPECT_EQ(vd_crypt_sign(key.get(), digest.data(), 32, out, &length), VD_CRYPT_INVALID_LENGTH);
    EXPECT_EQ(length, 64u);
    const Bytes sig = sign(key.get(), digest);
    EXPECT_EQ(vd_crypt_verify(key.get(), digest.data(), 31, sig.data(), 64), VD_CRYPT_INVALID_LENGTH);
    EXPECT_EQ(vd_crypt_verify(key.get(), digest.data(), 32, sig.data(), 63), VD_CRYPT_INVALID_LENGTH);
    EXPECT_EQ(vd_crypt_verify(key.get(), digest.data(), 32, nullptr, 64), VD_CRYPT_INVALID_ARGUMENT);
    EXPECT_EQ(vd_crypt_verify(nullptr, digest.data(), 32, sig.data(), 64), VD_CRYPT_INVALID_ARGUMENT);
    // Another key algorithm in the object.
    key->algorithm = 2;
    // The field was changed directly because vd_crypt_key_new refuses algorithm 2, so no such
    // object can be had that way.
    EXPECT_EQ(vd_crypt_sign(key.get(), digest.data(), 32, out, &length), VD_CRYPT_UNSUPPORTED_ALG);
    EXPECT_EQ(vd_crypt_verify(key.get(), digest.data(), 32, sig.data(), 64), VD_CRYPT_UNSUPPORTED_ALG);
    // Put back because the key is used again below, where its private part is read.
    key->algorithm = VD_CRYPT_KEY_GOSTR3410;

    // Without random sources: verification still works, signing and
    // generation do not.
    vd_crypt_callbacks none{};
    vd_crypt_ctx* bare = nullptr;
    ASSERT_EQ(vd_crypt_new(&none, &bare), VD_CRYPT_OK);
    // Owned before bareKey is declared, so the key is destroyed first and its handle after it.
    HandlePtr bareHandle(bare);
    KeyPtr bareKey = newKey(bare, VD_CRYPT_CRYPTOPRO_A);
    EXPECT_EQ(vd_crypt_key_generate(bareKey.get()), VD_CRYPT_RNG_NOT_INITIALIZED);
    const Bytes priv = privateOf(key.get());
    ASSERT_EQ(vd_crypt_key_set(bareKey.get(), nullptr, 0, priv.data(), priv.size(), 1), VD_CRYPT_OK);
    length = sizeof out;
    EXPECT_EQ(vd_crypt_sign(bareKey.get(), digest.data(), 32, out, &length), VD_CRYPT_RNG_NOT_INITIALIZED);
    // bareKey was given only a private key, so the public point needed here is derived from it,
    // without any random source.
    EXPECT_EQ(vd_crypt_verify(bareKey.get(), digest.data(), 32, sig.data(), 64), VD_CRYPT_OK);

    // Private keys come from key_rng, signatures' k from rng.
    ScriptedRandom::reset(9);
    // The first source is rng, which also seeds the handle, and the second is key_rng.
    HandlePtr split = makeHandle(ScriptedRandom::fill, fixedFill);
    fixedScalar = Bytes{5};
    KeyPtr drawn = newKey(split.get(), VD_CRYPT_CRYPTOPRO_A);
    ASSERT_EQ(vd_crypt_key_generate(drawn.get()), VD_CRYPT_OK);
    Bytes five(32, 0);
    five[0] = 5;
    // The draw becomes the private key unchanged, since 5 already lies within 0 < d < q.
    EXPECT_EQ(toHex(privateOf(drawn.get())), toHex(five));
    // Read after seeding and key generation, so the difference of 1 is the single draw the
    // signature makes for k.
    const long before = ScriptedRandom::calls();
    sign(drawn.get(), digest);
    EXPECT_EQ(ScriptedRandom::calls(), before + 1);
    // A failing source ends signing and generation with an RNG error; the
    // failed generation leaves an empty key.
    ScriptedRandom::reset(1, 0);
    // The source starts to fail only after the handle was made; failing earlier, it would have
    // stopped the creation with the same error.
    EXPECT_EQ(vd_crypt_sign(drawn.get(), digest.data(), 32, out, &length), VD_CRYPT_RNG_ERROR);
    // The next handle needs a working rng for its seed, as only its key source is meant to fail.
    ScriptedRandom::reset();
    HandlePtr failing = makeHandle(ScriptedRandom::fill, ScriptedRandom::alwaysFail);
    KeyPtr empty = newKey(failing.get(), VD_CRYPT_CRYPTOPRO_A);
    // A key is stored first, so that NOT_INITIALIZED at the end shows that the failed generation
    // removed it and not that the object was empty all along.
    ASSERT_EQ(vd_crypt_key_set(empty.get(), nullptr, 0, priv.data(), priv.size(), 1), VD_CRYPT_OK);
    EXPECT_EQ(vd_crypt_key_generate(empty.get()), VD_CRYPT_RNG_ERROR);
    EXPECT_EQ(vd_crypt_key_get_private(empty.get(), out, &length), VD_CRYPT_NOT_INITIALIZED);
}

TEST(GostR3410Keys, PublicKeyDerivedOnceForConcurrentReaders)
{
    HandlePtr handle = makeHandle();
    KeyPtr source = newKey(handle.get(), VD_CRYPT_TC26_512_A);
    ASSERT_EQ(vd_crypt_key_generate(source.get()), VD_CRYPT_OK);
    const Bytes priv = privateOf(source.get());
    const Bytes expected = publicOf(source.get());
    for (int round = 0; round < kRounds; ++round) {
        // A fresh object each round, because once a key has its public point there is no
        // derivation left for the threads to compete for.
        KeyPtr key = newKey(handle.get(), VD_CRYPT_TC26_512_A);
        // Set without validation, which would derive d G here already, so the point is still
        // missing when the threads start.
        ASSERT_EQ(vd_crypt_key_set(key.get(), nullptr, 0, priv.data(), priv.size(), 0), VD_CRYPT_OK);
        // Each thread writes to its own element, so the key is the only object they share.
        Bytes results[4];
        std::vector<std::thread> threads;
        for (auto& result : results)
            threads.emplace_back([&key, &result] { result = publicOf(key.get()); });
        // All threads are joined before the results are read and before key goes out of scope.
        for (auto& t : threads)
            t.join();
        for (const Bytes& result : results)
            EXPECT_EQ(toHex(result), toHex(expected));
    }
}

} // namespace
