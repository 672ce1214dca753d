/*
 * Encrypts single 16-byte blocks under a 32-byte key, doing the linear layer by field arithmetic
 * instead of lookup tables. The constructor expands the key into ten round keys, which encrypt
 * only reads. Both run on lsx, which chains the XOR, the pi substitution and sixteen stepR shifts.
 */
#include "ReferenceKuznyechik.h"

#include "kuznyechik_tables.h"

#include <cstring>

namespace gosttest::reference {

namespace {
const uint8_t kCoefficients[16] = {148, 32, 133, 16, 194, 192, 1, 251, 1, 192, 194, 16, 133, 32, 148, 1};

Block xorBlocks(const Block& a, const Block& b)
{
    Block r;
    for (int i = 0; i < 16; ++i)
        r[i] = a[i] ^ b[i];
    return r;
}

Block lsx(const Block& k, const Block& a)
{
    return linear(substitute(xorBlocks(k, a)));
}
} // namespace

uint8_t multiply(uint8_t a, uint8_t b)
{
    unsigned product = 0;
    for (int bit = 0; bit < 8; ++bit) {
        if (b & (1 << bit))
            product ^= unsigned(a) << bit;
    }
    // Clears bits 14 to 8 from the top down, since each XOR can set lower ones again. For 0x80
    // times 2, the product 0x100 becomes 0x100 ^ 0x1C3 = 0xC3.
    for (int bit = 14; bit >= 8; --bit) {
        if (product & (1u << bit))
            product ^= 0x1C3u << (bit - 8);
    }
    return uint8_t(product);
}

Block substitute(const Block& a)
{
    Block r;
    for (int i = 0; i < 16; ++i)
        r[i] = vdgost::kuznyechik::kPi[a[i]];
    return r;
}

// R(a15..a0) = l(a15..a0) || a15..a1, with a15 written first.
Block stepR(const Block& a)
{
    uint8_t l = 0;
    for (int i = 0; i < 16; ++i)
        l ^= multiply(a[i], kCoefficients[i]);
    Block r;
    r[0] = l;
    for (int i = 1; i < 16; ++i)
        r[i] = a[i - 1];
    return r;
}

Block linear(const Block& a)
{
    Block r = a;
    for (int i = 0; i < 16; ++i)
        r = stepR(r);
    return r;
}

Kuznyechik::Kuznyechik(const uint8_t key[32])
{
    Block a;
    Block b;
    std::memcpy(a.data(), key, 16);
    std::memcpy(b.data(), key + 16, 16);
    keys_[0] = a;
    keys_[1] = b;
    static const std::array<Block, 32> constants = [] {
        std::array<Block, 32> c{};
        for (int i = 0; i < 32; ++i) {
            c[i][15] = uint8_t(i + 1);
            c[i] = linear(c[i]);
        }
        return c;
    }();
    for (int i = 0; i < 32; ++i) {
        const Block& c = constants[i];
        // Needs the old b, so it is computed before b is overwritten.
        const Block next = xorBlocks(lsx(c, a), b);
        b = a;
        a = next;
        // Every eighth round yields a pair of keys: i = 7 fills entries 2 and 3, i = 31 fills 8
        // and 9.
        if (i % 8 == 7) {
            keys_[2 + 2 * (i / 8)] = a;
            keys_[3 + 2 * (i / 8)] = b;
        }
    }
}

Block Kuznyechik::encrypt(const Block& in) const
{
    Block x = in;
    for (int r = 0; r < 9; ++r)
        x = lsx(keys_[r], x);
    return xorBlocks(keys_[9], x);
}

} // namespace gosttest::reference
