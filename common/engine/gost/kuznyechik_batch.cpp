/*
 * Encrypts or decrypts kLanes Kuznyechik blocks per call with the tables and key objects of the
 * single-block code. Each round is done for all lanes before the next begins, so the table lookups
 * of independent blocks can overlap in the processor. All input is loaded before the first output
 * is stored, so in and out may be the same buffer. Keys must have been set up beforehand by the
 * setters in kuznyechik.cpp.
 */
#include "kuznyechik_batch.h"

#include "bytes.h"

#include <cstring>

namespace vdgost::kuznyechik {
namespace {

// A block in one 128-bit register; the table entries are loaded whole.
using Vector = uint64_t __attribute__((vector_size(16)));

// Copying through memcpy puts no alignment demand on callers' buffers and avoids aliasing trouble
// with the Block entries.
inline Vector load(const void* p)
{
    Vector v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store(void* p, Vector v)
{
    std::memcpy(p, &v, sizeof v);
}

// Keeps the compiler from folding the two shares of a round key into the
// key itself: the block takes one share, then the other.
inline Vector opaque(Vector v)
{
#if defined(__x86_64__)
    // The empty instruction claims to read and change v, so the compiler cannot regroup the XORs
    // around it.
    asm("" : "+x"(v));
#elif defined(__aarch64__)
    asm("" : "+w"(v));
#endif
    return v;
}

// Used wherever a masked round key meets a block. For decryption the shares are those of L^-1(K),
// and their XOR works in the same way.
inline Vector withShares(Vector x, const Block shares[2])
{
    return opaque(x ^ load(&shares[0])) ^ load(&shares[1]);
}

inline Vector entry(const Table& table, int position, uint64_t half, int byte)
{
    return load(&table[position][uint8_t(half >> (8 * byte))]);
}

// The sixteen lookups of one round, summed as a tree.
inline Vector lookup(const Table& table, Vector x)
{
    // Element 0 holds block bytes 0 to 7 and selects from tables 0 to 7; element 1 holds bytes 8
    // to 15 and selects from tables 8 to 15.
    const uint64_t lo = x[0];
    const uint64_t hi = x[1];
    Vector a = entry(table, 0, lo, 0) ^ entry(table, 1, lo, 1);
    Vector b = entry(table, 2, lo, 2) ^ entry(table, 3, lo, 3);
    Vector c = entry(table, 4, lo, 4) ^ entry(table, 5, lo, 5);
    Vector d = entry(table, 6, lo, 6) ^ entry(table, 7, lo, 7);
    Vector e = entry(table, 8, hi, 0) ^ entry(table, 9, hi, 1);
    Vector f = entry(table, 10, hi, 2) ^ entry(table, 11, hi, 3);
    Vector g = entry(table, 12, hi, 4) ^ entry(table, 13, hi, 5);
    Vector h = entry(table, 14, hi, 6) ^ entry(table, 15, hi, 7);
    // XOR may be grouped freely. The tree is four XORs deep where a running sum would be a chain
    // of fifteen, so fewer of them wait on each other.
    return ((a ^ b) ^ (c ^ d)) ^ ((e ^ f) ^ (g ^ h));
}

// L^-1 alone: the decryption table undoes pi^-1 when fed pi(x).
inline Vector linearInverseOf(Vector x)
{
    uint8_t bytes[kBlockSize];
    store(bytes, x);
    // Each byte position has its own table, so the index i has to match the byte's place in the
    // block. Position 0 starts the sum and the loop adds the other fifteen.
    Vector r = load(&kDecryptTable[0][kPi[bytes[0]]]);
    for (int i = 1; i < 16; ++i)
        r ^= load(&kDecryptTable[i][kPi[bytes[i]]]);
    return r;
}

inline Vector substituteInverse(Vector x)
{
    uint8_t bytes[kBlockSize];
    store(bytes, x);
    for (uint8_t& b : bytes)
        b = kPiInverse[b];
    return load(bytes);
}

} // namespace

void encryptMasked4(const MaskedKey* key, const uint8_t* in, uint8_t* out)
{
    Vector x[kLanes];
    for (size_t b = 0; b < kLanes; ++b)
        x[b] = load(in + kBlockSize * b);
    for (int r = 0; r < kRounds - 1; ++r) {
        for (size_t b = 0; b < kLanes; ++b)
            x[b] = lookup(kEncryptTable, withShares(x[b], key->encrypt[r]));
    }
    // The tenth key is only XORed in, with no lookup after it, which is why the round loop stops
    // at kRounds - 1.
    for (size_t b = 0; b < kLanes; ++b)
        store(out + kBlockSize * b, withShares(x[b], key->encrypt[kRounds - 1]));
}

void encryptPlain4(const PlainKey* key, const uint8_t* in, uint8_t* out)
{
    Vector x[kLanes];
    for (size_t b = 0; b < kLanes; ++b)
        x[b] = load(in + kBlockSize * b);
    for (int r = 0; r < kRounds - 1; ++r) {
        // A plain round key is a single value, so it is loaded once per round and shared by all
        // lanes, with no need for opaque.
        const Vector k = load(&key->encrypt[r]);
        for (size_t b = 0; b < kLanes; ++b)
            x[b] = lookup(kEncryptTable, x[b] ^ k);
    }
    const Vector last = load(&key->encrypt[kRounds - 1]);
    for (size_t b = 0; b < kLanes; ++b)
        store(out + kBlockSize * b, x[b] ^ last);
}

void decryptMasked4(const MaskedKey* key, const uint8_t* in, uint8_t* out)
{
    Vector x[kLanes];
    // Takes off the last round key and the last linear step, and leaves each lane just before a
    // pi^-1, which is where lookup with kDecryptTable begins.
    for (size_t b = 0; b < kLanes; ++b)
        x[b] = linearInverseOf(withShares(load(in + kBlockSize * b), key->encrypt[kRounds - 1]));
    for (int r = kRounds - 2; r >= 1; --r) {
        // The key comes after the lookup here, not before it as in encryption, and it is taken
        // from the decrypt shares because the lookup has already applied L^-1.
        for (size_t b = 0; b < kLanes; ++b)
            x[b] = withShares(lookup(kDecryptTable, x[b]), key->decrypt[r]);
    }
    // The first round key is used as it stands, from the encrypt shares, since no linear step
    // follows this substitution.
    for (size_t b = 0; b < kLanes; ++b)
        store(out + kBlockSize * b, withShares(substituteInverse(x[b]), key->encrypt[0]));
}

} // namespace vdgost::kuznyechik
