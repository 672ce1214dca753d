#include "gost89.h"

#include "bytes.h"

#include <bit>

namespace vdgost::gost89 {
namespace {

constexpr uint8_t kEncryptOrder[32] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7,
                                       0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0};
constexpr uint8_t kDecryptOrder[32] = {0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0,
                                       7, 6, 5, 4, 3, 2, 1, 0, 7, 6, 5, 4, 3, 2, 1, 0};

// Masked rounds. The half that round j consumes is held XORed with M_j;
// the key form is picked by M_j, so x = H_j + K_k mod 2^32 either way. The
// result of the last round stays in n2 (no exchange after it) unless
// exchangeLast is set.
template <int Rounds, bool ExchangeLast>
inline void maskedRounds(const MaskedKey* key, const uint8_t* order, uint32_t& n1, uint32_t& n2)
{
    const uint32_t* m = key->masks;
    uint32_t consumed = n1 ^ m[1];
    uint32_t other = n2;
    for (int j = 1; j <= Rounds; ++j) {
        const int k = order[j - 1];
        const uint32_t mj = m[j];
        const uint32_t next = j == Rounds ? 0 : m[j + 1];
        const uint32_t p = ((key->a[k] + key->split[k]) & mj) | ((key->b[k] + key->splitPrime[k]) & ~mj);
        const uint32_t x = mj ^ (p + consumed - mj);
        other ^= roundFunction(key->sbox, x) ^ m[j - 1] ^ next;
        const uint32_t t = consumed;
        consumed = other;
        other = t;
    }
    // consumed now holds the last round's result (mask 0), other the half
    // the last round read (mask M_Rounds).
    other ^= m[Rounds];
    if (ExchangeLast) {
        n1 = consumed;
        n2 = other;
    } else {
        n1 = other;
        n2 = consumed;
    }
}

} // namespace

void expandSbox(const SboxSet& set, ExpandedSbox* out)
{
    // K(n) is row 8 - n.
    for (int t = 0; t < 4; ++t) {
        const uint8_t* low = set.rows[8 - (2 * t + 1)];
        const uint8_t* high = set.rows[8 - (2 * t + 2)];
        for (int v = 0; v < 256; ++v) {
            const uint32_t s = uint32_t(high[v >> 4] << 4 | low[v & 15]) << (8 * t);
            out->t[t][v] = std::rotl(s, 11);
        }
    }
}

void encryptPlain(const ExpandedSbox& sbox, const uint32_t key[8], uint32_t& n1, uint32_t& n2)
{
    uint32_t a = n1;
    uint32_t b = n2;
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 8; k += 2) {
            b ^= roundFunction(sbox, a + key[k]);
            a ^= roundFunction(sbox, b + key[k + 1]);
        }
    }
    for (int k = 7; k > 0; k -= 2) {
        b ^= roundFunction(sbox, a + key[k]);
        a ^= roundFunction(sbox, b + key[k - 1]);
    }
    n1 = b;
    n2 = a;
}

void setMaskedKey(MaskedKey* key, const uint32_t words[8], const uint8_t* random)
{
    if (random != nullptr) {
        key->maskBits = loadLe32(random);
        for (int i = 0; i < 8; ++i) {
            key->split[i] = loadLe32(random + 4 + 4 * i);
            key->splitPrime[i] = loadLe32(random + 36 + 4 * i);
        }
        key->masks[0] = 0;
        key->masks[33] = 0;
        // M_j is 0 for a set bit b_j and all-ones for a clear one.
        for (int j = 1; j <= 32; ++j)
            key->masks[j] = ((key->maskBits >> (j - 1)) & 1) - 1u;
    }
    for (int i = 0; i < 8; ++i) {
        key->a[i] = ~words[i] - key->split[i];
        key->b[i] = words[i] - key->splitPrime[i];
    }
}

void wipeMaskedKey(MaskedKey* key)
{
    wipe(key->a, sizeof key->a);
    wipe(key->b, sizeof key->b);
    wipe(key->split, sizeof key->split);
    wipe(key->splitPrime, sizeof key->splitPrime);
    wipe(&key->maskBits, sizeof key->maskBits);
    wipe(key->masks, sizeof key->masks);
}

void encryptMasked(const MaskedKey* key, uint32_t& n1, uint32_t& n2)
{
    maskedRounds<32, false>(key, kEncryptOrder, n1, n2);
}

void decryptMasked(const MaskedKey* key, uint32_t& n1, uint32_t& n2)
{
    maskedRounds<32, false>(key, kDecryptOrder, n1, n2);
}

void macRoundsMasked(const MaskedKey* key, uint32_t& n1, uint32_t& n2)
{
    maskedRounds<16, true>(key, kEncryptOrder, n1, n2);
}

} // namespace vdgost::gost89
