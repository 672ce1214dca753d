// Kuznyechik (GOST R 34.12-2015): the standard's substitution pi and linear
// transformation, and the combined lookup tables derived from them at
// build time.
#pragma once

#include <array>
#include <cstdint>

namespace vdgost::kuznyechik {

// Sixteen bytes in memory order: lo holds bytes 0..7, hi bytes 8..15, each
// little-endian, so byte i sits at bits 8*(i % 8) of its half.
struct Block {
    uint64_t lo;
    uint64_t hi;
};

using Bytes16 = std::array<uint8_t, 16>;
using Table = std::array<std::array<Block, 256>, 16>;

inline constexpr std::array<uint8_t, 256> kPi = {
    252, 238, 221, 17,  207, 110, 49,  22,  251, 196, 250, 218, 35,  197, 4,   77,
    233, 119, 240, 219, 147, 46,  153, 186, 23,  54,  241, 187, 20,  205, 95,  193,
    249, 24,  101, 90,  226, 92,  239, 33,  129, 28,  60,  66,  139, 1,   142, 79,
    5,   132, 2,   174, 227, 106, 143, 160, 6,   11,  237, 152, 127, 212, 211, 31,
    235, 52,  44,  81,  234, 200, 72,  171, 242, 42,  104, 162, 253, 58,  206, 204,
    181, 112, 14,  86,  8,   12,  118, 18,  191, 114, 19,  71,  156, 183, 93,  135,
    21,  161, 150, 41,  16,  123, 154, 199, 243, 145, 120, 111, 157, 158, 178, 177,
    50,  117, 25,  61,  255, 53,  138, 126, 109, 84,  198, 128, 195, 189, 13,  87,
    223, 245, 36,  169, 62,  168, 67,  201, 215, 121, 214, 246, 124, 34,  185, 3,
    224, 15,  236, 222, 122, 148, 176, 188, 220, 232, 40,  80,  78,  51,  10,  74,
    167, 151, 96,  115, 30,  0,   98,  68,  26,  184, 56,  130, 100, 159, 38,  65,
    173, 69,  70,  146, 39,  94,  85,  47,  140, 163, 165, 125, 105, 213, 149, 59,
    7,   88,  179, 64,  134, 172, 29,  247, 48,  55,  107, 228, 136, 217, 231, 137,
    225, 27,  131, 73,  76,  63,  248, 254, 141, 83,  170, 144, 202, 216, 133, 97,
    32,  113, 103, 164, 45,  43,  9,   91,  203, 155, 37,  208, 190, 229, 108, 82,
    89,  166, 116, 210, 230, 244, 180, 192, 209, 102, 175, 194, 57,  75,  99,  182,
};

// Coefficients of l, for the bytes of a block in the order the standard
// writes them (a15 first, which is byte 0 here).
inline constexpr Bytes16 kLinearCoefficients = {148, 32, 133, 16, 194, 192, 1, 251,
                                                1,   192, 194, 16, 133, 32, 148, 1};

// Multiplication in GF(2^8) modulo x^8 + x^7 + x^6 + x + 1.
constexpr uint8_t gfMultiply(uint8_t a, uint8_t b)
{
    uint8_t product = 0;
    while (b != 0) {
        if (b & 1)
            product ^= a;
        a = uint8_t((a << 1) ^ ((a & 0x80) ? 0xC3 : 0));
        b >>= 1;
    }
    return product;
}

constexpr std::array<uint8_t, 256> invertPermutation(const std::array<uint8_t, 256>& p)
{
    std::array<uint8_t, 256> inverse{};
    for (int i = 0; i < 256; ++i)
        inverse[p[i]] = uint8_t(i);
    return inverse;
}

inline constexpr std::array<uint8_t, 256> kPiInverse = invertPermutation(kPi);

// One step R of the linear transformation L = R^16, and its inverse.
constexpr Bytes16 linearStep(const Bytes16& a)
{
    uint8_t l = 0;
    for (int i = 0; i < 16; ++i)
        l ^= gfMultiply(kLinearCoefficients[i], a[i]);
    Bytes16 out{};
    out[0] = l;
    for (int i = 1; i < 16; ++i)
        out[i] = a[i - 1];
    return out;
}

constexpr Bytes16 linearStepInverse(const Bytes16& c)
{
    Bytes16 out{};
    uint8_t last = c[0];
    for (int i = 0; i < 15; ++i) {
        out[i] = c[i + 1];
        last ^= gfMultiply(kLinearCoefficients[i], c[i + 1]);
    }
    out[15] = last;
    return out;
}

constexpr Bytes16 linear(Bytes16 a)
{
    for (int i = 0; i < 16; ++i)
        a = linearStep(a);
    return a;
}

constexpr Bytes16 linearInverse(Bytes16 a)
{
    for (int i = 0; i < 16; ++i)
        a = linearStepInverse(a);
    return a;
}

constexpr Block toBlock(const Bytes16& b)
{
    Block out{0, 0};
    for (int i = 0; i < 8; ++i) {
        out.lo |= uint64_t(b[i]) << (8 * i);
        out.hi |= uint64_t(b[8 + i]) << (8 * i);
    }
    return out;
}

// Image of the unit vector at each byte position; L is linear over GF(2^8),
// so a table entry is a column scaled by the substituted byte.
constexpr std::array<Bytes16, 16> columns(bool inverse)
{
    std::array<Bytes16, 16> cols{};
    for (int i = 0; i < 16; ++i) {
        Bytes16 unit{};
        unit[i] = 1;
        cols[i] = inverse ? linearInverse(unit) : linear(unit);
    }
    return cols;
}

constexpr Table makeTable(bool inverse)
{
    const auto cols = columns(inverse);
    const auto& substitution = inverse ? kPiInverse : kPi;
    Table table{};
    for (int position = 0; position < 16; ++position) {
        for (int value = 0; value < 256; ++value) {
            Bytes16 entry{};
            for (int j = 0; j < 16; ++j)
                entry[j] = gfMultiply(cols[position][j], substitution[value]);
            table[position][value] = toBlock(entry);
        }
    }
    return table;
}

// Iteration constants C_i = L(Vec128(i)), i = 1..32.
constexpr std::array<Block, 32> makeIterationConstants()
{
    std::array<Block, 32> constants{};
    for (int i = 0; i < 32; ++i) {
        Bytes16 v{};
        v[15] = uint8_t(i + 1);
        constants[i] = toBlock(linear(v));
    }
    return constants;
}

// Encryption: S then L, for each byte position. Decryption: pi^-1 then L^-1.
extern const Table kEncryptTable;
extern const Table kDecryptTable;
extern const std::array<Block, 32> kIterationConstants;

} // namespace vdgost::kuznyechik
