#include "streebog.h"

#include "block_buffer.h"
#include "bytes.h"
#include "streebog_tables.h"

#include <utility>

namespace vdgost::streebog {
namespace {

// out = LPS(a ^ b): 64 lookups, one per byte of the state.
inline void lpsXor(const uint64_t* a, const uint64_t* b, uint64_t* __restrict out)
{
    uint64_t x[8];
    for (int j = 0; j < 8; ++j)
        x[j] = a[j] ^ b[j];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        const int shift = 8 * i;
        out[i] = kLpsTable[0][uint8_t(x[0] >> shift)] ^ kLpsTable[1][uint8_t(x[1] >> shift)] ^
                 kLpsTable[2][uint8_t(x[2] >> shift)] ^ kLpsTable[3][uint8_t(x[3] >> shift)] ^
                 kLpsTable[4][uint8_t(x[4] >> shift)] ^ kLpsTable[5][uint8_t(x[5] >> shift)] ^
                 kLpsTable[6][uint8_t(x[6] >> shift)] ^ kLpsTable[7][uint8_t(x[7] >> shift)];
    }
}

// g_N(h, m) = E(LPS(h ^ N), m) ^ h ^ m. The round values live in the
// state's scratch area, wiped with the state when the digest ends.
void compress(State* state, uint64_t h[8], const uint64_t n[8], const uint64_t m[8])
{
    uint64_t* k = state->scratch[0];
    uint64_t* t = state->scratch[1];
    uint64_t* u = state->scratch[2];
    lpsXor(h, n, k); // K1
    lpsXor(k, m, t); // first round
    for (int i = 0; i < 12; ++i) {
        lpsXor(k, kIterationConstants[i].data(), u); // K(i + 2)
        std::swap(k, u);
        if (i < 11) {
            lpsXor(t, k, u);
            std::swap(t, u);
        }
    }
    for (int i = 0; i < 8; ++i)
        h[i] ^= t[i] ^ k[i] ^ m[i];
}

void add512(uint64_t a[8], const uint64_t b[8])
{
    uint64_t carry = 0;
    for (int i = 0; i < 8; ++i) {
        const uint64_t sum = a[i] + b[i];
        const uint64_t withCarry = sum + carry;
        carry = uint64_t(sum < a[i]) | uint64_t(withCarry < sum);
        a[i] = withCarry;
    }
}

void addBits(uint64_t n[8], uint64_t bits)
{
    for (int i = 0; i < 8 && bits != 0; ++i) {
        n[i] += bits;
        bits = n[i] < bits ? 1 : 0;
    }
}

void processBlock(State* state, const uint8_t* block)
{
    uint64_t m[8];
    for (int i = 0; i < 8; ++i)
        m[i] = loadLe64(block + 8 * i);
    compress(state, state->h, state->n, m);
    addBits(state->n, 512);
    add512(state->sigma, m);
}

} // namespace

void init(State* state, unsigned outputBits)
{
    wipeObject(*state);
    state->outputBits = outputBits;
    const uint64_t iv = outputBits == 256 ? 0x0101010101010101ull : 0;
    for (uint64_t& word : state->h)
        word = iv;
}

void update(State* state, const uint8_t* data, size_t length)
{
    bufferBlocks(state->buffer, state->fill, data, length,
                 [state](const uint8_t* block) { processBlock(state, block); });
}

void final(State* state, uint8_t* output)
{
    uint8_t block[kBlockSize] = {};
    std::memcpy(block, state->buffer, state->fill);
    block[state->fill] = 0x01;
    uint64_t m[8];
    for (int i = 0; i < 8; ++i)
        m[i] = loadLe64(block + 8 * i);
    compress(state, state->h, state->n, m);
    addBits(state->n, 8 * uint64_t(state->fill));
    add512(state->sigma, m);
    const uint64_t zero[8] = {};
    compress(state, state->h, zero, state->n);
    compress(state, state->h, zero, state->sigma);
    if (state->outputBits == 256) {
        for (int i = 0; i < 4; ++i)
            storeLe64(output + 8 * i, state->h[4 + i]);
    } else {
        for (int i = 0; i < 8; ++i)
            storeLe64(output + 8 * i, state->h[i]);
    }
    wipe(block, sizeof block);
    wipe(m, sizeof m);
    wipeObject(*state);
}

} // namespace vdgost::streebog
