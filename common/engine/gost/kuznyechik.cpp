/*
 * Computes the Kuznyechik block function and its key schedule from lookup tables that join
 * substitution and linear step. Encryption does nine table rounds and a last key XOR. Decryption
 * moves L^-1 across the key XOR, so its inner rounds use one lookup each and need round keys
 * already passed through L^-1. The schedule feeds both key forms: the plain one stores round keys
 * directly, the masked one as two XOR shares.
 */
#include "kuznyechik.h"

#include "bytes.h"

namespace vdgost::kuznyechik {
namespace {

// Byte i of the block sits at bits 8 * (i mod 8) of lo or hi, little-endian, so the byte index is
// also the table index in lookup.
inline Block load(const uint8_t* p)
{
    return {loadLe64(p), loadLe64(p + 8)};
}

inline void store(uint8_t* p, Block b)
{
    storeLe64(p, b.lo);
    storeLe64(p + 8, b.hi);
}

inline Block operator^(Block a, Block b)
{
    return {a.lo ^ b.lo, a.hi ^ b.hi};
}

inline uint8_t byteAt(Block b, int i)
{
    return uint8_t((i < 8 ? b.lo : b.hi) >> (8 * (i & 7)));
}

// Sixteen lookups: the combined transformation of one round.
inline Block lookup(const Table& table, Block x)
{
    Block r{0, 0};
    for (int i = 0; i < 8; ++i) {
        const Block& e = table[i][uint8_t(x.lo >> (8 * i))];
        r.lo ^= e.lo;
        r.hi ^= e.hi;
    }
    for (int i = 0; i < 8; ++i) {
        const Block& e = table[8 + i][uint8_t(x.hi >> (8 * i))];
        r.lo ^= e.lo;
        r.hi ^= e.hi;
    }
    return r;
}

// L^-1 alone: the decryption table undoes pi^-1 when fed pi(x).
inline Block linearInverseOf(Block x)
{
    Block r{0, 0};
    for (int i = 0; i < 16; ++i) {
        const Block& e = kDecryptTable[i][kPi[byteAt(x, i)]];
        r.lo ^= e.lo;
        r.hi ^= e.hi;
    }
    return r;
}

// pi^-1 without the linear step. The last decryption round needs it alone, where the combined
// table would apply L^-1 once too often.
inline Block substituteInverse(Block x)
{
    Block r{0, 0};
    for (int i = 0; i < 8; ++i) {
        r.lo |= uint64_t(kPiInverse[uint8_t(x.lo >> (8 * i))]) << (8 * i);
        r.hi |= uint64_t(kPiInverse[uint8_t(x.hi >> (8 * i))]) << (8 * i);
    }
    return r;
}

// Eight Feistel steps with the constants C(8j+1)..C(8j+8), on a pair held
// XORed with the masks ma and mb.
void scheduleIteration(int j, Block& heldA, Block& heldB, Block ma, Block mb)
{
    for (int step = 0; step < 8; ++step) {
        // Both halves keep their own mask from step to step: heldA is A ^ ma and heldB is B ^ mb.
        // The step sets the new A to lookup(A ^ C) ^ B and the new B to the old A, which therefore
        // changes its mask from ma to mb.
        Block a = heldA ^ ma;
        Block next = lookup(kEncryptTable, a ^ kIterationConstants[8 * j + step]) ^ heldB ^ mb;
        heldB = heldA ^ ma ^ mb;
        heldA = next ^ ma;
    }
}

void schedule(const uint8_t bytes[kKeySize], Block roundKeys[kRounds], const uint8_t* masks)
{
    Block heldA = load(bytes);
    Block heldB = load(bytes + 16);
    roundKeys[0] = heldA;
    roundKeys[1] = heldB;
    for (int j = 0; j < 4; ++j) {
        Block ma{0, 0};
        Block mb{0, 0};
        if (masks != nullptr) {
            // Each of the four iterations takes 32 bytes, 16 for each half, which uses up all 128
            // bytes of scheduleMasks. Without masks the zero blocks leave the results unchanged.
            ma = load(masks + 32 * j);
            mb = load(masks + 32 * j + 16);
        }
        heldA = heldA ^ ma;
        heldB = heldB ^ mb;
        scheduleIteration(j, heldA, heldB, ma, mb);
        heldA = heldA ^ ma;
        heldB = heldB ^ mb;
        // The key itself gives entries 0 and 1; iteration j adds the next pair, so j = 0 fills 2
        // and 3 and j = 3 fills 8 and 9.
        roundKeys[2 * j + 2] = heldA;
        roundKeys[2 * j + 3] = heldB;
    }
    wipeObject(heldA);
    wipeObject(heldB);
}

} // namespace

void expandKey(const uint8_t bytes[kKeySize], Block roundKeys[kRounds])
{
    schedule(bytes, roundKeys, nullptr);
}

void setPlainEncryptKey(PlainKey* key, const uint8_t bytes[kKeySize])
{
    expandKey(bytes, key->encrypt);
}

void setPlainKey(PlainKey* key, const uint8_t bytes[kKeySize])
{
    setPlainEncryptKey(key, bytes);
    for (int i = 0; i < kRounds; ++i)
        key->decrypt[i] = linearInverseOf(key->encrypt[i]);
}

void encryptPlain(const PlainKey* key, const uint8_t in[kBlockSize], uint8_t out[kBlockSize])
{
    Block x = load(in);
    for (int r = 0; r < kRounds - 1; ++r)
        x = lookup(kEncryptTable, x ^ key->encrypt[r]);
    store(out, x ^ key->encrypt[kRounds - 1]);
}

void decryptPlain(const PlainKey* key, const uint8_t in[kBlockSize], uint8_t out[kBlockSize])
{
    // Undoes the last key and the last linear step. What remains of each inner round is pi^-1, a
    // key XOR and L^-1. As L^-1 is linear, L^-1(y ^ K) equals L^-1(y) ^ L^-1(K), hence the decrypt
    // keys in the loop.
    Block x = linearInverseOf(load(in) ^ key->encrypt[kRounds - 1]);
    for (int r = kRounds - 2; r >= 1; --r)
        x = lookup(kDecryptTable, x) ^ key->decrypt[r];
    store(out, substituteInverse(x) ^ key->encrypt[0]);
}

// random must hold kMaskedRandomSize bytes: ten 16-byte shares, then 128 bytes of schedule masks,
// 288 in all. With a null random, the shares and masks must already have been set in the key.
void setMaskedKey(MaskedKey* key, const uint8_t bytes[kKeySize], const uint8_t* random)
{
    if (random != nullptr) {
        for (int i = 0; i < kRounds; ++i)
            key->encrypt[i][1] = load(random + kBlockSize * i);
        std::memcpy(key->scheduleMasks, random + kRounds * kBlockSize, sizeof key->scheduleMasks);
    }
    Block roundKeys[kRounds];
    schedule(bytes, roundKeys, key->scheduleMasks);
    for (int i = 0; i < kRounds; ++i) {
        const Block share = key->encrypt[i][1];
        key->encrypt[i][0] = roundKeys[i] ^ share;
        // L^-1 is linear over XOR, so each share is transformed alone and the two results still
        // XOR to L^-1 of the round key. The key never has to be joined for this.
        key->decrypt[i][0] = linearInverseOf(key->encrypt[i][0]);
        key->decrypt[i][1] = linearInverseOf(share);
    }
    wipe(roundKeys, sizeof roundKeys);
}

void encryptMasked(const MaskedKey* key, const uint8_t in[kBlockSize], uint8_t out[kBlockSize])
{
    Block x = load(in);
    // The shares are XORed into the block one after the other, from left to right, so the source
    // does not form the bare round key.
    for (int r = 0; r < kRounds - 1; ++r)
        x = lookup(kEncryptTable, x ^ key->encrypt[r][0] ^ key->encrypt[r][1]);
    store(out, x ^ key->encrypt[kRounds - 1][0] ^ key->encrypt[kRounds - 1][1]);
}

void decryptMasked(const MaskedKey* key, const uint8_t in[kBlockSize], uint8_t out[kBlockSize])
{
    const auto& last = key->encrypt[kRounds - 1];
    Block x = linearInverseOf(load(in) ^ last[0] ^ last[1]);
    for (int r = kRounds - 2; r >= 1; --r)
        x = lookup(kDecryptTable, x) ^ key->decrypt[r][0] ^ key->decrypt[r][1];
    store(out, substituteInverse(x) ^ key->encrypt[0][0] ^ key->encrypt[0][1]);
}

} // namespace vdgost::kuznyechik
