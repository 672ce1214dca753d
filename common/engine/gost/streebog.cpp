/*
 * Computes the Streebog hash over data that arrives in pieces. Full 64-byte blocks are compressed
 * into h while n counts the message bits and sigma sums the blocks modulo 2^512; final pads the
 * rest and folds both totals in. A state must go through init before update, and again after
 * final, which wipes it.
 */
#include "streebog.h"

#include "block_buffer.h"
#include "bytes.h"
#include "streebog_compress.h"

namespace vdgost::streebog {
namespace {

void add512(uint64_t a[8], const uint64_t b[8])
{
    uint64_t carry = 0;
    for (int i = 0; i < 8; ++i) {
        const uint64_t sum = a[i] + b[i];
        const uint64_t withCarry = sum + carry;
        // At most one of the two additions wraps: a wrapped sum is at most 2^64 - 2, so adding 1
        // still fits.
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
    // Compression takes the bit count before this block, so n grows only afterwards.
    compress(state->h, state->n, m, state->scratch);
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
    // Needs fill below 64; an empty rest still gives a padded block.
    block[state->fill] = 0x01;
    uint64_t m[8];
    for (int i = 0; i < 8; ++i)
        m[i] = loadLe64(block + 8 * i);
    compress(state->h, state->n, m, state->scratch);
    // Counts message bits without padding: 3 bytes left add 24.
    addBits(state->n, 8 * uint64_t(state->fill));
    add512(state->sigma, m);
    const uint64_t zero[8] = {};
    compress(state->h, zero, state->n, state->scratch);
    compress(state->h, zero, state->sigma, state->scratch);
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
