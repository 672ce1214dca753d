// The lookup tables evaluated at build time, recomputed from the standards'
// definitions by the straightforward model.
#include "GostTestSupport.h"
#include "ReferenceKuznyechik.h"

#include "kuznyechik_tables.h"
#include "streebog_tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

using namespace gosttest;
namespace kz = vdgost::kuznyechik;
namespace sb = vdgost::streebog;

reference::Block bytesOf(const kz::Block& b)
{
    reference::Block out;
    for (int i = 0; i < 8; ++i) {
        out[i] = uint8_t(b.lo >> (8 * i));
        out[8 + i] = uint8_t(b.hi >> (8 * i));
    }
    return out;
}

reference::Block blockFrom(const Vector& v, const std::string& key)
{
    const Bytes b = v.bytes(key);
    reference::Block out;
    std::memcpy(out.data(), b.data(), 16);
    return out;
}

// The model itself first, against the published intermediate values.
TEST(ReferenceModel, KuznyechikTransformationsMatchRfc7801)
{
    for (const Vector& v : loadVectors("block_ciphers.txt", "kuznyechik-s"))
        EXPECT_EQ(toHex(reference::substitute(blockFrom(v, "in")).data(), 16), v.text("out")) << v.name();
    for (const Vector& v : loadVectors("block_ciphers.txt", "kuznyechik-r"))
        EXPECT_EQ(toHex(reference::stepR(blockFrom(v, "in")).data(), 16), v.text("out")) << v.name();
    for (const Vector& v : loadVectors("block_ciphers.txt", "kuznyechik-l"))
        EXPECT_EQ(toHex(reference::linear(blockFrom(v, "in")).data(), 16), v.text("out")) << v.name();
}

TEST(KuznyechikTables, PiInverseUndoesPi)
{
    for (int v = 0; v < 256; ++v)
        EXPECT_EQ(kz::kPi[kz::kPiInverse[v]], v);
}

TEST(KuznyechikTables, EncryptTableIsLinearOfSubstitution)
{
    for (int position = 0; position < 16; ++position) {
        for (int value = 0; value < 256; ++value) {
            reference::Block unit{};
            unit[position] = kz::kPi[value];
            ASSERT_EQ(bytesOf(kz::kEncryptTable[position][value]), reference::linear(unit))
                << "position " << position << " value " << value;
        }
    }
}

TEST(KuznyechikTables, DecryptTableIsInverseLinearOfInverseSubstitution)
{
    for (int position = 0; position < 16; ++position) {
        for (int value = 0; value < 256; ++value) {
            reference::Block unit{};
            unit[position] = kz::kPiInverse[value];
            ASSERT_EQ(reference::linear(bytesOf(kz::kDecryptTable[position][value])), unit)
                << "position " << position << " value " << value;
        }
    }
}

TEST(KuznyechikTables, IterationConstantsAreLinearOfCounter)
{
    for (int i = 0; i < 32; ++i) {
        reference::Block counter{};
        counter[15] = uint8_t(i + 1);
        EXPECT_EQ(bytesOf(kz::kIterationConstants[i]), reference::linear(counter)) << i;
    }
}

// LPS straight from the standard: S on every byte, the transposition
// P (byte 8i + j to 8j + i), then l on each 64-bit word through A.
std::array<uint64_t, 8> referenceLps(const std::array<uint8_t, 64>& state)
{
    std::array<uint8_t, 64> s;
    for (int i = 0; i < 64; ++i)
        s[i] = kz::kPi[state[i]];
    std::array<uint8_t, 64> p;
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j)
            p[8 * j + i] = s[8 * i + j];
    }
    std::array<uint64_t, 8> out{};
    for (int w = 0; w < 8; ++w) {
        uint64_t word = 0;
        for (int b = 0; b < 8; ++b)
            word |= uint64_t(p[8 * w + b]) << (8 * b);
        for (int bit = 0; bit < 64; ++bit) {
            if (word >> (63 - bit) & 1)
                out[w] ^= sb::kLinearMatrix[bit];
        }
    }
    return out;
}

TEST(StreebogTables, LpsTableMatchesDefinition)
{
    // The table form: out word i is the XOR over j of T[j][byte i of word j].
    std::mt19937 random(7);
    for (int trial = 0; trial < 300; ++trial) {
        std::array<uint8_t, 64> state;
        for (auto& b : state)
            b = uint8_t(random());
        if (trial < 256)
            state.fill(uint8_t(trial)); // every byte value through every position
        const auto expected = referenceLps(state);
        for (int i = 0; i < 8; ++i) {
            uint64_t word = 0;
            for (int j = 0; j < 8; ++j)
                word ^= sb::kLpsTable[j][state[8 * j + i]];
            ASSERT_EQ(word, expected[i]) << "trial " << trial << " word " << i;
        }
    }
}

TEST(StreebogTables, IterationConstantsParsedLeastSignificantFirst)
{
    // C1 ends in ...f2a64507 as printed, so its lowest bytes are 07 45 a6 f2.
    EXPECT_EQ(sb::kIterationConstants[0][0] & 0xffffffffu, 0xf2a64507u);
    EXPECT_EQ(sb::kIterationConstants[11][7] >> 32, 0x378ee767u);
}

} // namespace
