// The curve arithmetic on each curve of the table: the base point, the
// reductions and both scalar multiplications against OpenSSL's generic
// prime-curve code over the same parameters, the public-point test, the
// random scalar draw and the numbers the table gives out as bytes.
#include "EcTestSupport.h"

#include "ec_bignum.h"
#include "ec_scalar.h"

#include <gtest/gtest.h>

#include <openssl/bn.h>

#include <algorithm>
#include <utility>

namespace {

using namespace gosttest;
using namespace vdgost::ec;

#if defined(__SANITIZE_ADDRESS__)
// Scales every randomised loop: 40 * kRounds reduction inputs is 960 in a normal build and 120
// under AddressSanitizer, where each step runs much slower.
constexpr int kRounds = 3;
#else
constexpr int kRounds = 24;
#endif

// Runs each test body once per curve id. curve() dereferences findCurve without a null check, so
// an id handed to the suite must be one that findCurve knows.
class EcCurve : public ::testing::TestWithParam<int> {
protected:
    const Curve& curve() const { return *findCurve(GetParam()); }
};

// Ties the ladder to the group order without OpenSSL: multiply returns false exactly where the
// result has no affine coordinates, so q G must fail while 1 G and (q - 1) G must succeed.
TEST_P(EcCurve, BasePointHasOrderQ)
{
    const Curve& c = curve();
    EXPECT_TRUE(c.ops->onCurve(c, c.gx, c.gy));
    Limbs x(kMaxLimbs), y(kMaxLimbs);
    EXPECT_FALSE(c.ops->multiply(c, c.q, c.gx, c.gy, x.data(), y.data())) << "q G is the point at infinity";
    const uint64_t one[kMaxLimbs] = {1};
    ASSERT_TRUE(c.ops->multiply(c, one, c.gx, c.gy, x.data(), y.data()));
    EXPECT_EQ(toBytes(c, x.data()), toBytes(c, c.gx));
    EXPECT_EQ(toBytes(c, y.data()), toBytes(c, c.gy));
    // (q - 1) G = -G.
    Limbs k(c.q, c.q + kMaxLimbs);
    // q is an odd prime, so taking 1 from the lowest limb cannot borrow from the next one.
    k[0] -= 1;
    ASSERT_TRUE(c.ops->multiply(c, k.data(), c.gx, c.gy, x.data(), y.data()));
    Limbs minusY(kMaxLimbs);
    // The negative of (x, y) is (x, p - y), and gy lies below p, so this plain subtraction needs
    // no reduction.
    sub<kMaxLimbs>(minusY.data(), c.p, c.gy);
    EXPECT_EQ(toBytes(c, y.data()), toBytes(c, minusY.data()));
    EXPECT_FALSE(c.ops->multiplyJoint(c, one, k.data(), c.gx, c.gy, x.data(), y.data())) << "G + (q - 1) G";
}

// The curve's reduction, the generic Barrett reduction and OpenSSL's BN_mod
// agree on products of field elements, on any double-length value and on
// the extremes.
TEST_P(EcCurve, ReductionAgreesWithGenericReductions)
{
    const Curve& c = curve();
    const size_t n = c.limbs;
    // Seeding with the curve id gives each curve its own inputs and repeats them on each run, so a
    // failure can be reproduced.
    std::mt19937_64 random{uint64_t(GetParam())};
    std::vector<Limbs> inputs;
    Limbs pMinusOne(c.p, c.p + kMaxLimbs);
    pMinusOne[0] -= 1;
    // Multiplies through OpenSSL, so that the inputs do not depend on the engine's own
    // multiplication. The result fills 2n limbs, which is 16n bytes (64 for n = 4), and stays zero
    // above them up to 2 * kMaxLimbs.
    auto product = [&](const Limbs& a, const Limbs& b) {
        Limbs wide(2 * kMaxLimbs, 0);
        BnPtr x = toBn(a.data(), n);
        BnPtr y = toBn(b.data(), n);
        BN_CTX* ctx = BN_CTX_new();
        BN_mul(x.get(), x.get(), y.get(), ctx);
        BN_CTX_free(ctx);
        Bytes le(16 * n);
        BN_bn2lebinpad(x.get(), le.data(), int(le.size()));
        limbsFromBytes(wide.data(), 2 * n, le.data(), le.size());
        return wide;
    };
    // Must stay the first input: the check after the loop reads inputs[0] as (p - 1)^2.
    inputs.push_back(product(pMinusOne, pMinusOne));
    inputs.push_back(Limbs(2 * kMaxLimbs, 0));
    // 2^(128n) - 1 is the largest value that 2n limbs hold. It exceeds any product of two field
    // elements, so it tests the reductions beyond what multiplication feeds them.
    Limbs allOnes(2 * kMaxLimbs, 0);
    for (size_t i = 0; i < 2 * n; ++i)
        allOnes[i] = ~uint64_t(0);
    inputs.push_back(allOnes);
    // p itself has to come out as 0. A reduction that leaves out its last subtraction would return
    // p, which is congruent but not equal to OpenSSL's answer.
    Limbs justP(2 * kMaxLimbs, 0);
    std::copy(c.p, c.p + n, justP.begin());
    inputs.push_back(justP);
    for (int i = 0; i < 40 * kRounds; ++i) {
        inputs.push_back(product(randomBelow(c, c.p, random), randomBelow(c, c.p, random)));
        Limbs any(2 * kMaxLimbs, 0);
        for (size_t j = 0; j < 2 * n; ++j)
            any[j] = random();
        inputs.push_back(any);
    }

    BN_CTX* ctx = BN_CTX_new();
    BnPtr p = toBn(c.p, n);
    for (const Limbs& x : inputs) {
        Limbs special(kMaxLimbs, 0), barrett(kMaxLimbs, 0);
        c.ops->reduce(special.data(), x.data(), c);
        // The limb count is a template argument of barrettReduce but a run-time value in the
        // curve, hence the branch.
        if (n == 4)
            barrettReduce<4>(barrett.data(), x.data(), c.p, c.pMu);
        else
            barrettReduce<8>(barrett.data(), x.data(), c.p, c.pMu);
        BnPtr bx = toBn(x.data(), 2 * n);
        BnPtr expected(BN_new());
        // BN_nnmod yields the one representative in 0..p-1, so both comparisons below demand a
        // fully reduced result and not just a congruent one.
        BN_nnmod(expected.get(), bx.get(), p.get(), ctx);
        EXPECT_EQ(toBytes(c, special.data()), toBytes(c, fromBn(expected.get()).data()));
        EXPECT_EQ(toBytes(c, barrett.data()), toBytes(c, fromBn(expected.get()).data()));
    }
    BN_CTX_free(ctx);
    // (p - 1)^2 = 1.
    Limbs r(kMaxLimbs, 0);
    c.ops->reduce(r.data(), inputs[0].data(), c);
    EXPECT_EQ(r[0], 1u);
    // The low limb was compared with 1 just above, so a 0 takes its place here and the call tests
    // that the remaining limbs are zero. The list spells out eight limbs and has to follow
    // kMaxLimbs if that changes.
    EXPECT_TRUE(isZeroScalar(c, Limbs{0, r[1], r[2], r[3], r[4], r[5], r[6], r[7]}.data()));
}

TEST_P(EcCurve, ScalarMultiplicationMatchesOpenSsl)
{
    const Curve& c = curve();
    const OpenSslCurve reference(c);
    // The factors 7, 11 and 13 in this test and the next two keep their random streams apart for
    // the same curve.
    std::mt19937_64 random(uint64_t(GetParam()) * 7);
    // A second base: a random multiple of G.
    const Limbs m = randomBelow(c, c.q, random);
    Limbs px(kMaxLimbs), py(kMaxLimbs);
    // Needs m to be non-zero, since 0 G is infinity and multiply would return false. The fixed
    // seed makes this draw the same on each run.
    ASSERT_TRUE(c.ops->multiply(c, m.data(), c.gx, c.gy, px.data(), py.data()));
    std::vector<Limbs> scalars;
    // Scalars this small leave all limbs but the lowest zero, so nearly the whole run of the
    // ladder passes over leading zero bits.
    for (uint64_t small : {2, 3, 4, 5}) {
        Limbs k(kMaxLimbs, 0);
        k[0] = small;
        scalars.push_back(k);
    }
    for (int i = 0; i < kRounds; ++i)
        scalars.push_back(randomBelow(c, c.q, random));
    for (const Limbs& k : scalars) {
        using Base = std::pair<const uint64_t*, const uint64_t*>;
        // Each scalar runs on G and on the second base, so code that works only for the
        // generator's coordinates would show up. The pairs hold bare pointers, so px and py must
        // not be resized inside the loop.
        for (const auto& [bx, by] : {Base{c.gx, c.gy}, Base{px.data(), py.data()}}) {
            Limbs x(kMaxLimbs), y(kMaxLimbs), ex, ey;
            ASSERT_TRUE(c.ops->multiply(c, k.data(), bx, by, x.data(), y.data()));
            ASSERT_TRUE(reference.multiply(k.data(), bx, by, ex, ey));
            EXPECT_EQ(toBytes(c, x.data()), toBytes(c, ex.data()));
            EXPECT_EQ(toBytes(c, y.data()), toBytes(c, ey.data()));
        }
    }
}

// The fixed-base comb against the ladder: the scalars at both ends of the
// range, even and odd ones (an even k runs as q - k), values whose top
// windows carry the largest digits, and random ones; 0 and q give infinity.
TEST_P(EcCurve, FixedBaseMatchesLadder)
{
    // multiply serves as the reference here; it is itself held against OpenSSL in
    // ScalarMultiplicationMatchesOpenSsl. If both tests fail, look at the ladder first.
    const Curve& c = curve();
    std::mt19937_64 random(uint64_t(GetParam()) * 11);
    auto small = [](uint64_t w) {
        Limbs k(kMaxLimbs, 0);
        k[0] = w;
        return k;
    };
    // Gives q - w, the scalar whose product is -(w G).
    auto belowQ = [&c](uint64_t w) {
        Limbs k(c.q, c.q + kMaxLimbs);
        subWord<kMaxLimbs>(k.data(), k.data(), w);
        return k;
    };
    // Because q is odd, k and q - k have opposite parity: 2 is even and runs as q - 2, while q - 1
    // is even and runs as 1. Taking both ends of the range thus covers both paths with very small
    // and very large working scalars.
    std::vector<Limbs> scalars = {small(1), small(2), small(3), small(31), small(32), small(33),
                                  belowQ(1), belowQ(2), belowQ(3), belowQ(32)};
    // q halved lies in the middle of the range, where k and q - k are almost equal.
    Limbs half(c.q, c.q + kMaxLimbs);
    halve<kMaxLimbs>(half.data(), 0);
    scalars.push_back(half);
    Limbs topBit(kMaxLimbs, 0);
    // Sets only the highest bit that q has. For qBits = 255 that is bit 254, which is bit 62 of
    // limb 3. The value is still below q, because q has the same top bit and is odd.
    topBit[(c.qBits - 1) / 64] = uint64_t(1) << ((c.qBits - 1) % 64);
    scalars.push_back(topBit);
    for (int i = 0; i < kRounds; ++i)
        scalars.push_back(randomBelow(c, c.q, random));
    for (const Limbs& k : scalars) {
        Limbs x(kMaxLimbs), y(kMaxLimbs), ex(kMaxLimbs), ey(kMaxLimbs);
        ASSERT_TRUE(c.ops->multiplyBase(c, k.data(), x.data(), y.data()));
        ASSERT_TRUE(c.ops->multiply(c, k.data(), c.gx, c.gy, ex.data(), ey.data()));
        EXPECT_EQ(toBytes(c, x.data()), toBytes(c, ex.data()));
        EXPECT_EQ(toBytes(c, y.data()), toBytes(c, ey.data()));
    }
    Limbs x(kMaxLimbs), y(kMaxLimbs);
    // 0 and q are the same multiple of G, and neither has affine coordinates, so only the return
    // value is checked and x and y are not read.
    EXPECT_FALSE(c.ops->multiplyBase(c, small(0).data(), x.data(), y.data()));
    EXPECT_FALSE(c.ops->multiplyBase(c, c.q, x.data(), y.data()));
}

TEST_P(EcCurve, JointMultiplicationMatchesOpenSsl)
{
    const Curve& c = curve();
    const OpenSslCurve reference(c);
    std::mt19937_64 random(uint64_t(GetParam()) * 13);
    const Limbs m = randomBelow(c, c.q, random);
    Limbs qx(kMaxLimbs), qy(kMaxLimbs);
    // Q = m G gives a valid point other than the generator for the sums u G + v Q below.
    ASSERT_TRUE(c.ops->multiply(c, m.data(), c.gx, c.gy, qx.data(), qy.data()));
    Limbs zero(kMaxLimbs, 0);
    Limbs one(kMaxLimbs, 0);
    one[0] = 1;
    // The zero scalars isolate one term each: (1, 0) must give G and (0, 1) must give Q, while (1,
    // 1) is the bare addition G + Q.
    std::vector<std::pair<Limbs, Limbs>> pairs = {{one, zero}, {zero, one}, {one, one}};
    for (int i = 0; i < kRounds; ++i) {
        Limbs u = randomBelow(c, c.q, random);
        Limbs v = randomBelow(c, c.q, random);
        // Unequal lengths: the top bits come from one scalar only.
        Limbs shortV = v;
        // Clears the upper half of the limbs. With four limbs, limbs 2 and 3 become zero and the
        // scalar drops below 2^128.
        for (size_t j = c.limbs / 2; j < c.limbs; ++j)
            shortV[j] = 0;
        pairs.push_back({u, v});
        pairs.push_back({u, shortV});
        pairs.push_back({shortV, u});
    }
    for (const auto& [u, v] : pairs) {
        Limbs x(kMaxLimbs), y(kMaxLimbs), ex, ey;
        ASSERT_TRUE(c.ops->multiplyJoint(c, u.data(), v.data(), qx.data(), qy.data(), x.data(), y.data()));
        ASSERT_TRUE(reference.multiplyJoint(u.data(), v.data(), qx.data(), qy.data(), ex, ey));
        EXPECT_EQ(toBytes(c, x.data()), toBytes(c, ex.data()));
        EXPECT_EQ(toBytes(c, y.data()), toBytes(c, ey.data()));
    }
    // Q = G: the sum G + Q is a doubling; Q = -G: it is infinity.
    Limbs minusY(kMaxLimbs);
    // Builds the y coordinate of -G.
    sub<kMaxLimbs>(minusY.data(), c.p, c.gy);
    const Limbs u = randomBelow(c, c.q, random);
    const Limbs v = randomBelow(c, c.q, random);
    // The cast gives both list entries the type const uint64_t*; without it the element type of
    // the braced list could not be deduced.
    for (const uint64_t* y : {c.gy, static_cast<const uint64_t*>(minusY.data())}) {
        Limbs x(kMaxLimbs), ry(kMaxLimbs), ex, ey;
        // The ASSERT relies on the sum being finite: u + v must not be q when Q = G, and u must
        // differ from v when Q = -G, where the result is (u - v) G.
        ASSERT_TRUE(c.ops->multiplyJoint(c, u.data(), v.data(), c.gx, y, x.data(), ry.data()));
        ASSERT_TRUE(reference.multiplyJoint(u.data(), v.data(), c.gx, y, ex, ey));
        EXPECT_EQ(toBytes(c, x.data()), toBytes(c, ex.data()));
        EXPECT_EQ(toBytes(c, ry.data()), toBytes(c, ey.data()));
    }
    // With both scalars zero the result is infinity whatever Q is. The call names qx and qy as
    // output too, so nothing after it may rely on Q.
    EXPECT_FALSE(c.ops->multiplyJoint(c, zero.data(), zero.data(), qx.data(), qy.data(), qx.data(), qy.data()));
}

// isPublicPoint asks for more than onCurve: G and -G satisfy the equation and are still refused,
// while 2 G is accepted.
TEST_P(EcCurve, PublicPointTest)
{
    const Curve& c = curve();
    Limbs minusY(kMaxLimbs);
    sub<kMaxLimbs>(minusY.data(), c.p, c.gy);
    EXPECT_FALSE(isPublicPoint(c, c.gx, c.gy));
    EXPECT_FALSE(isPublicPoint(c, c.gx, minusY.data()));
    const uint64_t two[kMaxLimbs] = {2};
    Limbs x(kMaxLimbs), y(kMaxLimbs);
    ASSERT_TRUE(c.ops->multiply(c, two, c.gx, c.gy, x.data(), y.data()));
    EXPECT_TRUE(isPublicPoint(c, x.data(), y.data()));
    Limbs offCurve = y;
    // For a given x only y and p - y satisfy the equation. Flipping the lowest bit moves y by 1,
    // which leaves the curve unless y is (p - 1) / 2 or (p + 1) / 2.
    offCurve[0] ^= 1;
    EXPECT_FALSE(isPublicPoint(c, x.data(), offCurve.data()));
    // A coordinate of p, and coordinates congruent to a point's but not
    // below p, where they fit the coordinate length.
    EXPECT_FALSE(c.ops->onCurve(c, c.p, y.data()));
    EXPECT_FALSE(c.ops->onCurve(c, x.data(), c.p));
    for (Limbs* coordinate : {&x, &y}) {
        Limbs shifted(kMaxLimbs, 0);
        // The addition has to use the curve's own limb count, so that an overflow comes back as
        // the carry. With add<8> on a four-limb curve it would land in limb 4 and go unnoticed.
        const uint64_t carry = c.limbs == 4 ? add<4>(shifted.data(), coordinate->data(), c.p)
                                            : add<8>(shifted.data(), coordinate->data(), c.p);
        // A carry means that coordinate + p needs more than the curve's limbs, for example 2^256
        // or more with four of them. Such a value cannot be passed in, so there is nothing to
        // test.
        if (carry != 0)
            continue;
        // Only one coordinate is shifted at a time, so the other is valid and a refusal can come
        // only from the shifted one.
        const bool onCurve = coordinate == &x ? c.ops->onCurve(c, shifted.data(), y.data())
                                              : c.ops->onCurve(c, x.data(), shifted.data());
        EXPECT_FALSE(onCurve);
    }
}

// Random sources for the draw.
Bytes scriptedBytes;
// scriptedFill is passed as a plain function without a state argument, so its script and this call
// count live at namespace scope. A test has to set both before it relies on them.
long scriptedCalls = 0;
// Starts from the beginning of the script on each call, so every retry sees the same bytes. Past
// the end of the script it supplies zeros, and an empty script therefore means an all-zero draw.
// It reports success by returning 0.
int scriptedFill(unsigned char* buffer, size_t length)
{
    ++scriptedCalls;
    for (size_t i = 0; i < length; ++i)
        buffer[i] = i < scriptedBytes.size() ? scriptedBytes[i] : 0;
    return 0;
}

TEST_P(EcCurve, RandomDrawRejectsZeroAndOne)
{
    const Curve& c = curve();
    Limbs k(kMaxLimbs, 0);
    scriptedBytes.clear();
    scriptedCalls = 0;
    // Each draw is 0 and is refused. The count of 32 on the next line pins down both the retry
    // limit and that an attempt calls the source once.
    EXPECT_EQ(drawScalar(c, scriptedFill, k.data()), VD_CRYPT_RNG_ERROR);
    EXPECT_EQ(scriptedCalls, 32);
    Limbs qPlusOne(c.q, c.q + kMaxLimbs);
    // q + 1 reduces to 1, which is refused just like 0. Only the lowest limb is touched, which is
    // enough as long as it does not wrap.
    qPlusOne[0] += 1;
    scriptedBytes = toBytes(c, qPlusOne.data());
    scriptedCalls = 0;
    EXPECT_EQ(drawScalar(c, scriptedFill, k.data()), VD_CRYPT_RNG_ERROR);
    EXPECT_EQ(scriptedCalls, 32);
    // q + 2 reduces to 2, the smallest scalar accepted.
    qPlusOne[0] += 1;
    scriptedBytes = toBytes(c, qPlusOne.data());
    EXPECT_EQ(drawScalar(c, scriptedFill, k.data()), VD_CRYPT_OK);
    EXPECT_EQ(k[0], 2u);
    scriptedCalls = 0;
    // A source that reports failure ends in the same error code as one that keeps giving unusable
    // values.
    EXPECT_EQ(drawScalar(c, ScriptedRandom::alwaysFail, k.data()), VD_CRYPT_RNG_ERROR);
}

// GoogleTest builds the test names from curveName, so its results must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(AllCurves, EcCurve, ::testing::ValuesIn(allCurveIds()),
                         [](const auto& testCase) { return curveName(testCase.param); });

// The double-length products under the field arithmetic, against OpenSSL:
// operands whose limbs are all ones carry through every limb.
template <size_t N>
void checkWideProducts(std::mt19937_64& random)
{
    // Zero, all ones and one. The loop below picks the all-ones operand by its index 1, so the
    // order matters.
    std::vector<Limbs> operands{Limbs(N, 0), Limbs(N, ~uint64_t(0)), Limbs(N, 0)};
    operands[2][0] = 1;
    // Only the top limb is set, so a single partial product is non-zero and it must land in the
    // two highest limbs.
    Limbs highOnly(N, 0);
    highOnly[N - 1] = ~uint64_t(0);
    operands.push_back(highOnly);
    for (int i = 0; i < 20 * kRounds; ++i) {
        Limbs any(N);
        for (uint64_t& limb : any)
            limb = random();
        operands.push_back(any);
    }
    BN_CTX* ctx = BN_CTX_new();
    for (const Limbs& a : operands) {
        // Each operand meets all ones, a random partner and itself. The last case sends the same
        // value through mulWide and sqrWide.
        for (const Limbs& b : {operands[1], operands[random() % operands.size()], a}) {
            Limbs product(2 * N), square(2 * N);
            mulWide<N>(product.data(), a.data(), b.data());
            sqrWide<N>(square.data(), a.data());
            BnPtr expected = toBn(a.data(), N);
            BnPtr other = toBn(b.data(), N);
            BnPtr expectedSquare(BN_new());
            // The square has to be taken first, because BN_mul then overwrites expected, which
            // still holds a at this point, with a * b.
            BN_sqr(expectedSquare.get(), expected.get(), ctx);
            BN_mul(expected.get(), expected.get(), other.get(), ctx);
            EXPECT_EQ(BN_cmp(toBn(product.data(), 2 * N).get(), expected.get()), 0);
            EXPECT_EQ(BN_cmp(toBn(square.data(), 2 * N).get(), expectedSquare.get()), 0);
        }
    }
    BN_CTX_free(ctx);
}

// The same routines as the compiler evaluates them, which is also how
// processors without the carry-chain intrinsics run them:
// (2^256 - 1)^2 = 2^512 - 2^257 + 1.
constexpr bool portableProductsOfAllOnes()
{
    const uint64_t ones[4] = {~uint64_t(0), ~uint64_t(0), ~uint64_t(0), ~uint64_t(0)};
    // Lowest limb first. The value is 2^256 * (2^256 - 2) + 1: the lower half is 1, and the upper
    // half is 2^256 - 2, whose lowest limb ends in a 0 bit while the others are all ones.
    const uint64_t expected[8] = {1, 0, 0, 0, ~uint64_t(1), ~uint64_t(0), ~uint64_t(0), ~uint64_t(0)};
    uint64_t product[8] = {};
    uint64_t square[8] = {};
    mulWide<4>(product, ones, ones);
    sqrWide<4>(square, ones);
    uint64_t sum[4] = {};
    const uint64_t carry = add<4>(sum, ones, ones); // 2^256 - 2 and a carry
    uint64_t difference[4] = {};
    const uint64_t borrow = sub<4>(difference, sum, ones); // -1: all ones and a borrow
    bool same = carry == 1 && borrow == 1 && difference[0] == ~uint64_t(0);
    for (int i = 0; i < 8; ++i)
        same = same && product[i] == expected[i] && square[i] == expected[i];
    return same;
}
// A wrong product stops the build. It also requires that these routines stay usable in constant
// expressions, so intrinsics must be kept off the path taken at compile time.
static_assert(portableProductsOfAllOnes());

TEST(EcWideProducts, AgreeWithOpenSslForBothLimbCounts)
{
    std::mt19937_64 random{7};
    checkWideProducts<4>(random);
    checkWideProducts<8>(random);
}

TEST(EcCurveTable, ParametersOfTheTable)
{
    // Each row holds id, coordinate length in bytes, bit length of q and cofactor. A curve with
    // cofactor 4 has 4q points, and that number is close to p, so q is one or two bits shorter
    // than the field: 255 of 256 and 510 of 512.
    const std::tuple<int, unsigned, unsigned, unsigned> expected[] = {
        {VD_CRYPT_TC26_256_A, 32, 255, 4}, {VD_CRYPT_CRYPTOPRO_A, 32, 256, 1}, {VD_CRYPT_CRYPTOPRO_B, 32, 256, 1},
        {VD_CRYPT_CRYPTOPRO_C, 32, 256, 1}, {VD_CRYPT_TC26_512_A, 64, 512, 1}, {VD_CRYPT_TC26_512_B, 64, 512, 1},
        {VD_CRYPT_TC26_512_C, 64, 510, 4},
    };
    for (const auto& [id, length, qBits, cofactor] : expected) {
        const Curve* c = findCurve(id);
        // ASSERT and not EXPECT, since the lines below dereference c.
        ASSERT_NE(c, nullptr) << id;
        EXPECT_EQ(c->length, length);
        EXPECT_EQ(c->qBits, qBits);
        EXPECT_EQ(c->cofactor, cofactor);
    }
    // An id outside the table gives a null pointer and not some default curve.
    EXPECT_EQ(findCurve(41), nullptr);
    EXPECT_EQ(findCurve(77), nullptr);
}

TEST(EcCurveTable, NumbersAsLittleEndianBytes)
{
    for (int id : allCurveIds()) {
        const Curve& c = *findCurve(id);
        vd_crypt_curve_numbers numbers{};
        ASSERT_EQ(vd_crypt_curve_get_numbers(id, &numbers), VD_CRYPT_OK) << id;
        EXPECT_EQ(numbers.length, c.length);
        EXPECT_EQ(numbers.cofactor, c.cofactor);
        const std::pair<const unsigned char*, const uint64_t*> pairs[] = {
            {numbers.p, c.p}, {numbers.a, c.a}, {numbers.b, c.b}, {numbers.q, c.q}, {numbers.x, c.gx}, {numbers.y, c.gy}};
        for (const auto& [bytes, limbs] : pairs) {
            // fromBytes leaves the limbs above the curve's count zero, so comparing all kMaxLimbs
            // also requires the table to keep its unused upper limbs zero.
            EXPECT_EQ(fromBytes(c, bytes), Limbs(limbs, limbs + kMaxLimbs)) << curveName(id);
            // The rest of each buffer past the curve's length must be zero bytes. The size comes
            // from numbers.p for all six arrays, because bytes is a bare pointer here, so the
            // arrays must share one size.
            EXPECT_EQ(std::count(bytes + c.length, bytes + sizeof numbers.p, 0), long(sizeof numbers.p - c.length));
        }
    }
    vd_crypt_curve_numbers numbers{};
    // An unknown id and a missing output structure are told apart by their error codes.
    EXPECT_EQ(vd_crypt_curve_get_numbers(41, &numbers), VD_CRYPT_INVALID_PARAMSET);
    EXPECT_EQ(vd_crypt_curve_get_numbers(VD_CRYPT_CRYPTOPRO_A, nullptr), VD_CRYPT_INVALID_ARGUMENT);
}

} // namespace
