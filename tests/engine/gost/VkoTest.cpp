// The VKO key agreement: the RFC 7836 examples, agreement from both sides
// on every curve and digest, the shared point against OpenSSL (which shows
// the cofactor of the twisted Edwards curves at work), and the refusals.
#include "EcTestSupport.h"

#include "vd_crypt_digest.h"
#include "vd_crypt_key.h"

#include <gtest/gtest.h>

#include <openssl/bn.h>

namespace {

using namespace gosttest;
using namespace vdgost::ec;

// With no private bytes this draws a fresh key pair. Otherwise it loads the private half alone, so
// a later publicOf returns a point the library worked out itself. The checks are EXPECT because an
// ASSERT can only be used in a function that returns void.
KeyPtr makeKey(vd_crypt_ctx* handle, int paramset, const Bytes& priv = {})
{
    KeyPtr k = newKey(handle, paramset);
    if (priv.empty())
        EXPECT_EQ(vd_crypt_key_generate(k.get()), VD_CRYPT_OK);
    else
        EXPECT_EQ(vd_crypt_key_set(k.get(), nullptr, 0, priv.data(), priv.size(), 1), VD_CRYPT_OK);
    return k;
}

// One agreement that has to succeed. The 64-byte buffer holds the longest result, that of
// Streebog-512, and an empty UKM is passed as a null pointer with length 0.
Bytes agree(int type, vd_crypt_key_ctx* own, const Bytes& peer, const Bytes& ukm)
{
    Bytes out(64);
    size_t length = out.size();
    EXPECT_EQ(vd_crypt_vko(type, own, peer.data(), peer.size(), ukm.empty() ? nullptr : ukm.data(), ukm.size(),
                           out.data(), &length),
              VD_CRYPT_OK);
    // The call has replaced the capacity in length with the size of the result, so a 32-byte KEK
    // is cut from 64 bytes to 32.
    out.resize(length);
    return out;
}

TEST(Vko, PublishedExamples)
{
    HandlePtr handle = makeHandle();
    // Each example runs from both ends, a's private key with b's public key and the reverse, and
    // both must give the one published KEK.
    for (const Vector& v : loadVectors("gostr3410.txt", "vko")) {
        const int type = std::stoi(v.text("digest_type"));
        KeyPtr a = makeKey(handle.get(), VD_CRYPT_TC26_512_A, v.bytes("private_a"));
        KeyPtr b = makeKey(handle.get(), VD_CRYPT_TC26_512_A, v.bytes("private_b"));
        // Only private values were loaded, so this checks the derived public points before the
        // agreement relies on the keys.
        EXPECT_EQ(toHex(publicOf(a.get())), v.text("public_a"));
        EXPECT_EQ(toHex(publicOf(b.get())), v.text("public_b"));
        const Bytes ukm = v.bytes("ukm");
        EXPECT_EQ(toHex(agree(type, a.get(), v.bytes("public_b"), ukm)), v.text("kek")) << v.name();
        EXPECT_EQ(toHex(agree(type, b.get(), v.bytes("public_a"), ukm)), v.text("kek")) << v.name();
    }
}

class VkoCurve : public ::testing::TestWithParam<int> {};

TEST_P(VkoCurve, BothSidesAgreeAndMatchOpenSsl)
{
    const Curve& c = *findCurve(GetParam());
    HandlePtr handle = makeHandle();
    KeyPtr a = makeKey(handle.get(), GetParam());
    KeyPtr b = makeKey(handle.get(), GetParam());
    const Bytes pubA = publicOf(a.get());
    const Bytes pubB = publicOf(b.get());
    // Streebog-256 runs on every curve. The other digests depend on the curve length, and Refusals
    // covers the pairings left out here.
    std::vector<int> types = {VD_CRYPT_STREEBOG_256};
    if (c.length == 32) {
        types.push_back(VD_CRYPT_GOSTR3411_94_CRYPTOPRO);
        types.push_back(VD_CRYPT_GOSTR3411_94_TEST);
    } else {
        types.push_back(VD_CRYPT_STREEBOG_512);
    }
    // Seeding with the parameter set repeats the same UKMs in every run, while the key pairs are
    // newly generated.
    std::mt19937_64 random{uint64_t(GetParam())};
    // No UKM, a short one and one as long as a coordinate: 0, 8 and 32 bytes on a 32-byte curve.
    for (size_t ukmLength : {size_t(0), size_t(8), size_t(c.length)}) {
        Bytes ukm(ukmLength);
        for (auto& x : ukm)
            x = uint8_t(random());
        for (int type : types) {
            const Bytes kek = agree(type, a.get(), pubB, ukm);
            EXPECT_EQ(kek.size(), vd_crypt_digest_size(type));
            EXPECT_EQ(toHex(agree(type, b.get(), pubA, ukm)), toHex(kek)) << type << " ukm " << ukmLength;
        }
        // The shared point by OpenSSL: t = (d UKM mod q) cofactor mod q, K = t Q_B.
        Bytes ownPrivate(64);
        size_t length = ownPrivate.size();
        ASSERT_EQ(vd_crypt_key_get_private(a.get(), ownPrivate.data(), &length), VD_CRYPT_OK);
        BN_CTX* ctx = BN_CTX_new();
        BnPtr d = toBn(fromBytes(c, ownPrivate.data()).data(), c.limbs);
        // The model has to apply the empty-UKM rule itself. An empty string would read as zero and
        // turn t into zero.
        Bytes ukmValue = ukm.empty() ? Bytes{1} : ukm;
        // The UKM is a number with its least significant byte first, hence the little-endian
        // reader.
        BnPtr u(BN_lebin2bn(ukmValue.data(), int(ukmValue.size()), nullptr));
        BnPtr q = toBn(c.q, c.limbs);
        BnPtr t(BN_new());
        BN_mod_mul(t.get(), d.get(), u.get(), q.get(), ctx);
        // BN_mul_word does not reduce, so a second reduction follows. In small numbers, with q =
        // 13, d = 5, UKM = 4 and cofactor 4: 20 mod 13 is 7, 7 times 4 is 28, and 28 mod 13 is 2.
        BN_mul_word(t.get(), c.cofactor);
        BN_nnmod(t.get(), t.get(), q.get(), ctx);
        BN_CTX_free(ctx);
        Limbs tLimbs = fromBn(t.get());
        Limbs x, y;
        const OpenSslCurve reference(c);
        // The public key is x followed by y, c.length bytes each, so y starts at offset c.length.
        ASSERT_TRUE(reference.multiply(tLimbs.data(), fromBytes(c, pubB.data()).data(),
                                       fromBytes(c, pubB.data() + c.length).data(), x, y));
        Bytes point = toBytes(c, x.data());
        const Bytes yBytes = toBytes(c, y.data());
        point.insert(point.end(), yBytes.begin(), yBytes.end());
        Bytes expected(32);
        // The KEK is the digest of x || y of the shared point. Only Streebog-256 is recomputed
        // here; the other digests rest on the two-sided comparison above.
        vd_crypt_digest(VD_CRYPT_STREEBOG_256, point.data(), point.size(), expected.data());
        EXPECT_EQ(toHex(agree(VD_CRYPT_STREEBOG_256, a.get(), pubB, ukm)), toHex(expected));
    }
    // An empty UKM counts as 1.
    EXPECT_EQ(toHex(agree(VD_CRYPT_STREEBOG_256, a.get(), pubB, {})),
              toHex(agree(VD_CRYPT_STREEBOG_256, a.get(), pubB, {1})));
}

INSTANTIATE_TEST_SUITE_P(AllCurves, VkoCurve, ::testing::ValuesIn(allCurveIds()),
                         [](const auto& testCase) { return curveName(testCase.param); });

TEST(Vko, Refusals)
{
    HandlePtr handle = makeHandle();
    KeyPtr own = makeKey(handle.get(), VD_CRYPT_CRYPTOPRO_B);
    KeyPtr peer = makeKey(handle.get(), VD_CRYPT_CRYPTOPRO_B);
    const Bytes pub = publicOf(peer.get());
    const Bytes ukm(8, 0x33);
    uint8_t out[64];
    size_t length = sizeof out;
    auto vko = [&](int type, vd_crypt_key_ctx* key, const Bytes& peerKey, const uint8_t* u, size_t ul,
                   uint8_t* output, size_t* len) {
        return vd_crypt_vko(type, key, peerKey.data(), peerKey.size(), u, ul, output, len);
    };
    // The output buffer would hold 64 bytes, so this refusal is about a 512-bit digest on a
    // 256-bit curve.
    EXPECT_EQ(vko(VD_CRYPT_STREEBOG_512, own.get(), pub, ukm.data(), 8, out, &length), VD_CRYPT_INVALID_ARGUMENT);
    EXPECT_EQ(vko(7, own.get(), pub, ukm.data(), 8, out, &length), VD_CRYPT_BAD_ALG);
    const Bytes zeros(8, 0);
    // A zero UKM would make the scalar zero. It is refused, unlike an empty one, which counts as
    // 1.
    EXPECT_EQ(vko(VD_CRYPT_STREEBOG_256, own.get(), pub, zeros.data(), 8, out, &length), VD_CRYPT_INVALID_ARGUMENT);
    // A null UKM is accepted only together with length 0, as agree passes it.
    EXPECT_EQ(vko(VD_CRYPT_STREEBOG_256, own.get(), pub, nullptr, 8, out, &length), VD_CRYPT_INVALID_ARGUMENT);
    EXPECT_EQ(vd_crypt_vko(1, own.get(), nullptr, 64, ukm.data(), 8, out, &length), VD_CRYPT_INVALID_ARGUMENT);
    EXPECT_EQ(vd_crypt_vko(1, nullptr, pub.data(), 64, ukm.data(), 8, out, &length), VD_CRYPT_INVALID_ARGUMENT);
    EXPECT_EQ(vd_crypt_vko(1, own.get(), pub.data(), 64, ukm.data(), 8, out, nullptr), VD_CRYPT_INVALID_ARGUMENT);
    EXPECT_EQ(vd_crypt_vko(1, own.get(), pub.data(), 63, ukm.data(), 8, out, &length), VD_CRYPT_INVALID_LENGTH);
    const Bytes longUkm(33, 1);
    EXPECT_EQ(vko(1, own.get(), pub, longUkm.data(), 33, out, &length), VD_CRYPT_INVALID_LENGTH);
    // A null output asks for the size: the call succeeds even with a capacity of 0 and reports 32.
    length = 0;
    EXPECT_EQ(vko(1, own.get(), pub, ukm.data(), 8, nullptr, &length), VD_CRYPT_OK);
    EXPECT_EQ(length, 32u);
    // One byte short is refused, yet length still comes back as the 32 bytes needed.
    length = 31;
    EXPECT_EQ(vko(1, own.get(), pub, ukm.data(), 8, out, &length), VD_CRYPT_INVALID_LENGTH);
    EXPECT_EQ(length, 32u);
    // The peer key must pass the public-point test.
    const Curve& c = *findCurve(VD_CRYPT_CRYPTOPRO_B);
    // The base point lies on the curve with valid coordinates and is still refused as a peer key.
    Bytes g = toBytes(c, c.gx);
    const Bytes gy = toBytes(c, c.gy);
    g.insert(g.end(), gy.begin(), gy.end());
    // Restores the full capacity, so the refusals below cannot come from a short buffer.
    length = sizeof out;
    EXPECT_EQ(vko(1, own.get(), g, ukm.data(), 8, out, &length), VD_CRYPT_INVALID_KEY);
    Bytes offCurve = pub;
    // Byte 40 lies in y, which fills bytes 32 to 63, so x stays as it was and the point leaves the
    // curve.
    offCurve[40] ^= 1;
    EXPECT_EQ(vko(1, own.get(), offCurve, ukm.data(), 8, out, &length), VD_CRYPT_INVALID_KEY);
    // Only a public key of our own.
    vd_crypt_key_ctx* raw = nullptr;
    ASSERT_EQ(vd_crypt_key_new(handle.get(), 1, VD_CRYPT_CRYPTOPRO_B, &raw), VD_CRYPT_OK);
    // KeyPtr now owns the key; raw remains usable as a plain pointer to it.
    KeyPtr publicOnly(raw);
    ASSERT_EQ(vd_crypt_key_set(raw, pub.data(), pub.size(), nullptr, 0, 1), VD_CRYPT_OK);
    EXPECT_EQ(vko(1, raw, pub, ukm.data(), 8, out, &length), VD_CRYPT_NOT_INITIALIZED);
    // GOST R 34.11-94 on a 512-bit curve.
    KeyPtr big = makeKey(handle.get(), VD_CRYPT_TC26_512_C);
    const Bytes bigPub = publicOf(big.get());
    EXPECT_EQ(vko(VD_CRYPT_GOSTR3411_94_CRYPTOPRO, big.get(), bigPub, ukm.data(), 8, out, &length),
              VD_CRYPT_INVALID_ARGUMENT);
    EXPECT_EQ(vko(VD_CRYPT_GOSTR3411_94_TEST, big.get(), bigPub, ukm.data(), 8, out, &length),
              VD_CRYPT_INVALID_ARGUMENT);
}

} // namespace
