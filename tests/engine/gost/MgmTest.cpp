// MGM: the examples of RFC 9058 for both ciphers fed in every way, tags
// refused when altered, the tag-length rules, and the two ways of
// multiplying in GF(2^64) and GF(2^128).
#include "CipherTestSupport.h"

#include "cipher_ctx.h"
#include "gf_multiply.h"
#include "handle.h"

#include <gtest/gtest.h>

namespace {

using namespace gosttest;

// The cipher type travels with each vector, so one test body serves both ciphers.
std::vector<TypedVector> mgmCases()
{
    return loadTypedVectors(
        {{VD_CRYPT_KUZNYECHIK, "mgm.txt", "mgm-kuznyechik"}, {VD_CRYPT_MAGMA, "mgm.txt", "mgm-magma"}});
}

// The result points into nonce and aad, so both must stay alive until initialisation has read
// them. An empty temporary for aad is fine because it becomes a null pointer; a temporary nonce
// would leave a dangling one.
vd_crypt_cipher_params mgmParams(const Bytes& nonce, const Bytes& aad)
{
    // Zeroes the fields not set below, so meshing, section and segment keep their default meaning.
    vd_crypt_cipher_params p{};
    p.mode = VD_CRYPT_MODE_MGM;
    p.iv = nonce.data();
    p.iv_len = nonce.size();
    p.aad = aad.empty() ? nullptr : aad.data();
    p.aad_len = aad.size();
    return p;
}

class Mgm : public ::testing::Test {
protected:
    void SetUp() override { ScriptedRandom::reset(); }

    // Encrypts in the plan's chunks; returns ciphertext and the full tag.
    std::pair<Bytes, Bytes> seal(int type, const Bytes& key, const Bytes& nonce, const Bytes& aad, const Bytes& plain,
                                 const std::vector<size_t>& chunks, bool inPlace)
    {
        // A fresh context for each call reads the handle's current settings and carries nothing
        // over from an earlier message.
        CipherPtr ctx = newCipher(handle_.get(), type);
        const vd_crypt_cipher_params params = mgmParams(nonce, aad);
        EXPECT_EQ(vd_crypt_encrypt_init(ctx.get(), key.data(), key.size(), &params), VD_CRYPT_OK);
        Bytes cipher = runChunks(ctx.get(), false, plain, chunks, inPlace);
        // The first final has a null output and only reports the tag size, 16 or 8; the second
        // writes the tag and ends the operation. EXPECT is used because ASSERT returns without a
        // value and cannot appear in a function that returns one.
        size_t length = 0;
        EXPECT_EQ(vd_crypt_encrypt_final(ctx.get(), nullptr, &length), VD_CRYPT_OK);
        Bytes tag(length);
        EXPECT_EQ(vd_crypt_encrypt_final(ctx.get(), tag.data(), &length), VD_CRYPT_OK);
        return {cipher, tag};
    }

    // Returns the status of the tag check. The plaintext is stored before the tag is verified, so
    // a caller must look at the status before it relies on the text.
    int open(int type, const Bytes& key, const Bytes& nonce, const Bytes& aad, const Bytes& cipher, const Bytes& tag,
             const std::vector<size_t>& chunks, Bytes* plain)
    {
        CipherPtr ctx = newCipher(handle_.get(), type);
        const vd_crypt_cipher_params params = mgmParams(nonce, aad);
        EXPECT_EQ(vd_crypt_decrypt_init(ctx.get(), key.data(), key.size(), &params), VD_CRYPT_OK);
        *plain = runChunks(ctx.get(), true, cipher, chunks, false);
        return vd_crypt_decrypt_final(ctx.get(), tag.data(), tag.size());
    }

    // Shared by the contexts of seal and open, which is why changing its clmul flag between calls
    // is enough to switch the multiplication for both.
    HandlePtr handle_{newHandle()};
};

class MgmVectors : public Mgm, public ::testing::WithParamInterface<TypedVector> {};

TEST_P(MgmVectors, EveryWayOfFeedingGivesThePublishedTextAndTag)
{
    const TypedVector& c = GetParam();
    const Bytes key = c.vector.bytes("key");
    const Bytes nonce = c.vector.bytes("nonce");
    const Bytes aad = c.vector.bytes("aad");
    const Bytes plain = c.vector.bytes("plaintext");
    const Bytes cipher = c.vector.bytes("ciphertext");
    const Bytes tag = c.vector.bytes("tag");
    // The flag is set before seal and open create their contexts. After the loop it keeps the
    // value of the last pass, so the checks on altered input run with PMULL where the processor
    // has it.
    for (bool clmul : {false, true}) {
        // Without PMULL on this processor the flag changes nothing.
        handle_->clmul = clmul && vdgost::detectCarrylessMultiply();
        for (const FeedPlan& plan : feedPlans(plain.size(), c.vector.line)) {
            for (bool inPlace : {false, true}) {
                const auto [sealed, sealedTag] = seal(c.type, key, nonce, aad, plain, plan.chunks, inPlace);
                EXPECT_EQ(toHex(sealed), toHex(cipher)) << plan.name;
                EXPECT_EQ(toHex(sealedTag), toHex(tag)) << plan.name;
            }
            Bytes opened;
            EXPECT_EQ(open(c.type, key, nonce, aad, cipher, tag, plan.chunks, &opened), VD_CRYPT_OK) << plan.name;
            EXPECT_EQ(toHex(opened), toHex(plain)) << plan.name;
        }
    }
    // A tag cut to 4 bytes still verifies; any altered byte is refused.
    Bytes opened;
    // The length handed to final decides how much of the tag is compared, so the first 4 bytes
    // alone are enough here.
    EXPECT_EQ(open(c.type, key, nonce, aad, cipher, Bytes(tag.begin(), tag.begin() + 4), {cipher.size()}, &opened),
              VD_CRYPT_OK);
    // One bit is flipped in each byte in turn, so a comparison that skipped any position, the last
    // one included, would be caught.
    for (size_t i = 0; i < tag.size(); ++i) {
        Bytes wrong = tag;
        wrong[i] ^= 0x01;
        EXPECT_EQ(open(c.type, key, nonce, aad, cipher, wrong, {cipher.size()}, &opened), VD_CRYPT_INVALID_SIGNATURE);
    }
    // back() here and front() below need a vector with at least one byte of ciphertext and of
    // associated data; on an empty container they are undefined.
    Bytes alteredText = cipher;
    alteredText.back() ^= 0x80;
    EXPECT_EQ(open(c.type, key, nonce, aad, alteredText, tag, {cipher.size()}, &opened), VD_CRYPT_INVALID_SIGNATURE);
    Bytes alteredAad = aad;
    alteredAad.front() ^= 0x01;
    EXPECT_EQ(open(c.type, key, nonce, alteredAad, cipher, tag, {cipher.size()}, &opened), VD_CRYPT_INVALID_SIGNATURE);
}

INSTANTIATE_TEST_SUITE_P(Published, MgmVectors, ::testing::ValuesIn(mgmCases()),
                         [](const auto& testCase) { return testCase.param.vector.name(); });

// With no associated data and no text, the only block left to multiply is the one holding the two
// lengths, and it is zero. The sum stays zero whatever the multiplier, so the tag is the
// encryption of a zero block and does not depend on the nonce.
TEST_F(Mgm, NothingToAuthenticateGivesTheEncryptedZeroBlock)
{
    const Bytes key(32, 0x21);
    for (int type : {VD_CRYPT_KUZNYECHIK, VD_CRYPT_MAGMA}) {
        const size_t n = blockSizeOf(type);
        // The top bit must be clear, or initialisation refuses the nonce; 0x11 meets that for both
        // block sizes.
        const Bytes nonce(n, 0x11);
        const auto [cipher, tag] = seal(type, key, nonce, {}, {}, {}, false);
        CipherPtr ecb = newCipher(handle_.get(), type);
        const Bytes zero = crypt(ecb.get(), false, key, modeParams(VD_CRYPT_MODE_ECB, {}), Bytes(n, 0), {n});
        EXPECT_EQ(toHex(tag), toHex(zero)) << type;
    }
}

TEST_F(Mgm, TagLengthRules)
{
    const Bytes key(32, 0x31);
    const Bytes nonce(16, 0x01);
    const Bytes text(20, 0x55);
    CipherPtr ctx = newCipher(handle_.get(), VD_CRYPT_KUZNYECHIK);
    const vd_crypt_cipher_params params = mgmParams(nonce, {});
    ASSERT_EQ(vd_crypt_encrypt_init(ctx.get(), key.data(), 32, &params), VD_CRYPT_OK);
    // Encrypts in place and keeps the ciphertext, which the decryption half of the test feeds back
    // in.
    Bytes out = runChunks(ctx.get(), false, text, {text.size()}, true);
    uint8_t tag[20];
    EXPECT_EQ(vd_crypt_encrypt_final(ctx.get(), tag, nullptr), VD_CRYPT_INVALID_ARGUMENT);
    // Below the shortest accepted tag. The call fails but reports the full 16 and leaves the
    // operation open, so the call with room for 20 can still finish it.
    size_t length = 3;
    EXPECT_EQ(vd_crypt_encrypt_final(ctx.get(), tag, &length), VD_CRYPT_INVALID_LENGTH);
    EXPECT_EQ(length, 16u);
    length = 20;
    ASSERT_EQ(vd_crypt_encrypt_final(ctx.get(), tag, &length), VD_CRYPT_OK);
    EXPECT_EQ(length, 16u);
    EXPECT_EQ(vd_crypt_encrypt_final(ctx.get(), tag, &length), VD_CRYPT_NOT_INITIALIZED);

    // The context is used again after its encryption ended, with the same key and nonce, so the
    // tag stored above must verify.
    ASSERT_EQ(vd_crypt_decrypt_init(ctx.get(), key.data(), 32, &params), VD_CRYPT_OK);
    runChunks(ctx.get(), true, out, {out.size()}, true);
    // The three refused calls must not end the decryption: a null tag, 3 bytes and 17 bytes, one
    // more than a block. The last call then verifies the first 8 bytes.
    EXPECT_EQ(vd_crypt_decrypt_final(ctx.get(), nullptr, 16), VD_CRYPT_INVALID_ARGUMENT);
    EXPECT_EQ(vd_crypt_decrypt_final(ctx.get(), tag, 3), VD_CRYPT_INVALID_LENGTH);
    EXPECT_EQ(vd_crypt_decrypt_final(ctx.get(), tag, 17), VD_CRYPT_INVALID_LENGTH);
    EXPECT_EQ(vd_crypt_decrypt_final(ctx.get(), tag, 8), VD_CRYPT_OK);
}

TEST_F(Mgm, TextBeyondTheLengthLimitIsRefused)
{
    const Bytes key(32, 0x41);
    const Bytes nonce(8, 0x02);
    const Bytes aad(16, 0x03);
    CipherPtr ctx = newCipher(handle_.get(), VD_CRYPT_MAGMA);
    const vd_crypt_cipher_params params = mgmParams(nonce, aad);
    ASSERT_EQ(vd_crypt_encrypt_init(ctx.get(), key.data(), 32, &params), VD_CRYPT_OK);
    // Only 16 bytes stand behind the large lengths below, so reading any data before the check
    // would run off the buffer. The 16 bytes of associated data plus 0x1FFFFFFF - 15 make 2^29,
    // exactly one byte over the limit.
    uint8_t buffer[16] = {};
    // Associated data and text together stay within 2^29 - 1 bytes; the
    // length is checked before the data is touched.
    EXPECT_EQ(vd_crypt_encrypt_update_inplace(ctx.get(), buffer, 0x1FFFFFFF - 15), VD_CRYPT_INVALID_LENGTH);
    // Adding the 16 bytes already counted to SIZE_MAX wraps round to 15, so a check that simply
    // summed the two would let this through.
    EXPECT_EQ(vd_crypt_encrypt_update_inplace(ctx.get(), buffer, SIZE_MAX), VD_CRYPT_INVALID_LENGTH);
    // A refused length neither ends the operation nor counts towards the total, so a normal update
    // still works.
    EXPECT_EQ(vd_crypt_encrypt_update_inplace(ctx.get(), buffer, sizeof buffer), VD_CRYPT_OK);
}

// The folding reduction over 64 x 64-bit carry-less products equals the
// shift-and-add loop; on a processor with PMULL the instruction does too.
uint64_t mulBits(uint64_t a, uint64_t b, uint64_t* high)
{
    uint64_t lo = 0;
    uint64_t hi = 0;
    for (int i = 0; i < 64; ++i) {
        if ((b >> i) & 1) {
            // Adds a shifted left by i as a 128-bit value in two halves. For a = 2^63 and b = 2,
            // lo gains 0 and hi gains 2^63 >> 63 = 1. Bit 0 is handled apart because a shift by 64
            // is undefined.
            lo ^= a << i;
            hi ^= i == 0 ? 0 : a >> (64 - i);
        }
    }
    *high = hi;
    return lo;
}

TEST(GaloisField, FoldedCarrylessProductsEqualShiftAndAdd)
{
    // U128 lists its high half first, the reverse of how mulBits returns its two parts.
    auto clmul = [](uint64_t a, uint64_t b) {
        uint64_t hi = 0;
        const uint64_t lo = mulBits(a, b, &hi);
        return vdgost::gf::U128{hi, lo};
    };
    std::mt19937_64 random(91);
    for (int trial = 0; trial < 2000; ++trial) {
        // The first four trials use all ones for b and for a with 0 to 3 top bits cleared. That
        // fills the high half of the product, the part the reduction has to fold back; the
        // remaining trials are random.
        const uint64_t a = trial < 4 ? ~uint64_t(0) >> trial : random();
        const uint64_t b = trial < 4 ? ~uint64_t(0) : random();
        EXPECT_EQ(vdgost::gf::multiply64With(a, b, clmul), vdgost::gf::multiply64(a, b));
        // a becomes the low half of x and b the high half of y, so the dense patterns reach the
        // 128-bit product too.
        const vdgost::gf::U128 x{random(), a};
        const vdgost::gf::U128 y{b, random()};
        const vdgost::gf::U128 expected = vdgost::gf::multiply128(x, y);
        const vdgost::gf::U128 folded = vdgost::gf::multiply128With(x, y, clmul);
        EXPECT_EQ(folded.hi, expected.hi);
        EXPECT_EQ(folded.lo, expected.lo);
#if defined(__aarch64__)
        // PMULL is an optional AArch64 extension, so building for the architecture is not enough;
        // without this check the instruction could trap.
        if (vdgost::detectCarrylessMultiply()) {
            EXPECT_EQ(vdgost::gf::multiply64Pmull(a, b), vdgost::gf::multiply64(a, b));
            const vdgost::gf::U128 pmull = vdgost::gf::multiply128Pmull(x, y);
            EXPECT_EQ(pmull.hi, expected.hi);
            EXPECT_EQ(pmull.lo, expected.lo);
        }
#endif
    }
    // x * x^63 = x^64 = x^4 + x^3 + x + 1 in GF(2^64).
    EXPECT_EQ(vdgost::gf::multiply64(2, uint64_t(1) << 63), 0x1Bu);
    // The same check in the larger field: x times x^127 is x^128, which reduces to x^7 + x^2 + x +
    // 1, or 0x87. The high half comes first in both operands.
    const vdgost::gf::U128 x128 = vdgost::gf::multiply128({0, 2}, {uint64_t(1) << 63, 0});
    EXPECT_EQ(x128.hi, 0u);
    EXPECT_EQ(x128.lo, 0x87u);
}

} // namespace
