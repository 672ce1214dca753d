#include "gostr3411_94.h"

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

// P: byte 8i + k of the input becomes byte i + 4k of the key (0-based).
void keyFrom(const uint64_t w[4], uint32_t key[8])
{
    uint8_t in[32];
    for (int i = 0; i < 4; ++i)
        storeLe64(in + 8 * i, w[i]);
    uint8_t out[32];
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 8; ++k)
            out[i + 4 * k] = in[8 * i + k];
    }
    for (int i = 0; i < 8; ++i)
        key[i] = loadLe32(out + 4 * i);
    wipe(in, sizeof in);
    wipe(out, sizeof out);
}

// psi^n on sixteen 16-bit words (word 0 least significant).
void psi(uint16_t words[16], int times)
{
    uint16_t buffer[16 + 64];
    std::memcpy(buffer, words, 32);
    for (int t = 0; t < times; ++t) {
        buffer[16 + t] = buffer[t] ^ buffer[t + 1] ^ buffer[t + 2] ^ buffer[t + 3] ^ buffer[t + 12] ^
                         buffer[t + 15];
    }
    std::memcpy(words, buffer + times, 32);
    wipe(buffer, sizeof buffer);
}

void toWords16(const uint64_t w[4], uint16_t out[16])
{
    for (int i = 0; i < 16; ++i)
        out[i] = uint16_t(w[i / 4] >> (16 * (i % 4)));
}

void fromWords16(const uint16_t in[16], uint64_t w[4])
{
    for (int i = 0; i < 4; ++i) {
        w[i] = uint64_t(in[4 * i]) | uint64_t(in[4 * i + 1]) << 16 | uint64_t(in[4 * i + 2]) << 32 |
               uint64_t(in[4 * i + 3]) << 48;
    }
}

// The step function f(H, M).
void step(State* state, const uint64_t m[4])
{
    uint64_t u[4];
    uint64_t v[4];
    uint64_t w[4];
    uint64_t s[4];
    std::memcpy(u, state->h, sizeof u);
    std::memcpy(v, m, sizeof v);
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
        for (int i = 0; i < 4; ++i)
            w[i] = u[i] ^ v[i];
        keyFrom(w, state->key);
        uint32_t n1 = uint32_t(state->h[j]);
        uint32_t n2 = uint32_t(state->h[j] >> 32);
        gost89::encryptPlain(state->sbox, state->key, n1, n2);
        s[j] = uint64_t(n1) | uint64_t(n2) << 32;
    }

    uint16_t x[16];
    uint16_t y[16];
    toWords16(s, x);
    psi(x, 12);
    toWords16(m, y);
    for (int i = 0; i < 16; ++i)
        x[i] ^= y[i];
    psi(x, 1);
    toWords16(state->h, y);
    for (int i = 0; i < 16; ++i)
        x[i] ^= y[i];
    psi(x, 61);
    fromWords16(x, state->h);

    wipe(u, sizeof u);
    wipe(v, sizeof v);
    wipe(w, sizeof w);
    wipe(s, sizeof s);
    wipe(x, sizeof x);
    wipe(y, sizeof y);
    wipe(state->key, sizeof state->key);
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
    wipe(m, sizeof m);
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
    if (state->fill > 0) {
        const size_t take = length < kBlockSize - state->fill ? length : kBlockSize - state->fill;
        std::memcpy(state->buffer + state->fill, data, take);
        state->fill += take;
        data += take;
        length -= take;
        if (state->fill < kBlockSize)
            return;
        processBlock(state, state->buffer);
        state->fill = 0;
    }
    while (length >= kBlockSize) {
        processBlock(state, data);
        data += kBlockSize;
        length -= kBlockSize;
    }
    if (length > 0) {
        std::memcpy(state->buffer, data, length);
        state->fill = length;
    }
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
