#include "gostr3411_94.h"

#include "block_buffer.h"
#include "bytes.h"

namespace vdgost::gostr3411_94 {
namespace {

// C3 = 0xff00ffff000000ffff0000ff00ffff0000ff00ff00ff00ffff00ff00ff00ff00.
constexpr uint64_t kC3[4] = {0xff00ff00ff00ff00ull, 0x00ff00ff00ff00ffull, 0xff0000ff00ffff00ull,
                             0xff00ffff000000ffull};

// A(y4 || y3 || y2 || y1) = (y1 ^ y2) || y4 || y3 || y2.
inline void transformA(uint64_t y[4])
{
    const uint64_t first = y[0] ^ y[1];
    y[0] = y[1];
    y[1] = y[2];
    y[2] = y[3];
    y[3] = first;
}

// P: byte 8i + k of the input becomes byte i + 4k of the key (0-based), so
// key word k gathers byte k of each of the four input words.
inline void keyFrom(const uint64_t w[4], uint32_t key[8])
{
    for (int k = 0; k < 8; ++k) {
        const int shift = 8 * k;
        key[k] = uint32_t(uint8_t(w[0] >> shift)) | uint32_t(uint8_t(w[1] >> shift)) << 8 |
                 uint32_t(uint8_t(w[2] >> shift)) << 16 | uint32_t(uint8_t(w[3] >> shift)) << 24;
    }
}

// psi on sixteen 16-bit words y1..y16 (y1 least significant): shift down by
// one word, and the new top word is y1 ^ y2 ^ y3 ^ y4 ^ y13 ^ y16.
inline void psi(uint64_t y[4])
{
    const uint64_t top = (y[0] ^ (y[0] >> 16) ^ (y[0] >> 32) ^ (y[0] >> 48) ^ y[3] ^ (y[3] >> 48)) & 0xffff;
    y[0] = (y[0] >> 16) | (y[1] << 48);
    y[1] = (y[1] >> 16) | (y[2] << 48);
    y[2] = (y[2] >> 16) | (y[3] << 48);
    y[3] = (y[3] >> 16) | (top << 48);
}

// psi four times: the four new words are a running XOR, each one feeding
// the next through its y16 term.
inline void psi4(uint64_t y[4])
{
    const uint64_t w0 = y[0];
    const uint64_t w1 = y[1];
    const uint64_t sums = w0 ^ ((w0 >> 16) | (w1 << 48)) ^ ((w0 >> 32) | (w1 << 32)) ^ ((w0 >> 48) | (w1 << 16));
    uint64_t fresh = sums ^ y[3] ^ (y[3] >> 48);
    fresh ^= fresh << 16;
    fresh ^= fresh << 32;
    y[0] = y[1];
    y[1] = y[2];
    y[2] = y[3];
    y[3] = fresh;
}

// The step function f(H, M). The GOST 28147-89 keys it derives stay in the
// state, wiped with it when the digest ends.
void step(State* state, const uint64_t m[4])
{
    uint64_t u[4] = {state->h[0], state->h[1], state->h[2], state->h[3]};
    uint64_t v[4] = {m[0], m[1], m[2], m[3]};
    uint64_t s[4];
    for (int j = 0; j < 4; ++j) {
        if (j > 0) {
            transformA(u);
            if (j == 2) {
                for (int i = 0; i < 4; ++i)
                    u[i] ^= kC3[i];
            }
            transformA(v);
            transformA(v);
        }
        const uint64_t w[4] = {u[0] ^ v[0], u[1] ^ v[1], u[2] ^ v[2], u[3] ^ v[3]};
        keyFrom(w, state->keys[j]);
    }
    // The four encryptions do not depend on each other: run them together.
    uint32_t n1[4];
    uint32_t n2[4];
    for (int j = 0; j < 4; ++j) {
        n1[j] = uint32_t(state->h[j]);
        n2[j] = uint32_t(state->h[j] >> 32);
    }
    gost89::encryptPlain4(state->sbox, state->keys, n1, n2);
    for (int j = 0; j < 4; ++j)
        s[j] = uint64_t(n1[j]) | uint64_t(n2[j]) << 32;
    // H = psi^61(H ^ psi(M ^ psi^12(S))).
    for (int i = 0; i < 3; ++i)
        psi4(s);
    for (int i = 0; i < 4; ++i)
        s[i] ^= m[i];
    psi(s);
    for (int i = 0; i < 4; ++i)
        s[i] ^= state->h[i];
    psi(s);
    for (int i = 0; i < 15; ++i)
        psi4(s);
    for (int i = 0; i < 4; ++i)
        state->h[i] = s[i];
}

void add256(uint64_t a[4], const uint64_t b[4])
{
    uint64_t carry = 0;
    for (int i = 0; i < 4; ++i) {
        const uint64_t sum = a[i] + b[i];
        const uint64_t withCarry = sum + carry;
        carry = uint64_t(sum < a[i]) | uint64_t(withCarry < sum);
        a[i] = withCarry;
    }
}

void processBlock(State* state, const uint8_t* block)
{
    uint64_t m[4];
    for (int i = 0; i < 4; ++i)
        m[i] = loadLe64(block + 8 * i);
    add256(state->sigma, m);
    step(state, m);
}

} // namespace

void init(State* state, const gost89::SboxSet& sboxes)
{
    wipeObject(*state);
    gost89::expandSbox(sboxes, &state->sbox);
}

void update(State* state, const uint8_t* data, size_t length)
{
    state->length += length;
    bufferBlocks(state->buffer, state->fill, data, length,
                 [state](const uint8_t* block) { processBlock(state, block); });
}

void final(State* state, uint8_t* output)
{
    if (state->fill > 0) {
        std::memset(state->buffer + state->fill, 0, kBlockSize - state->fill);
        processBlock(state, state->buffer);
    }
    const uint64_t bits[4] = {state->length << 3, state->length >> 61, 0, 0};
    step(state, bits);
    uint64_t sigma[4];
    std::memcpy(sigma, state->sigma, sizeof sigma);
    step(state, sigma);
    for (int i = 0; i < 4; ++i)
        storeLe64(output + 8 * i, state->h[i]);
    wipe(sigma, sizeof sigma);
    wipeObject(*state);
}

} // namespace vdgost::gostr3411_94
