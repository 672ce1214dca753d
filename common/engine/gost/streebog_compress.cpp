#include "streebog_compress.h"

#include "streebog_tables.h"

#include <utility>

namespace vdgost::streebog {

#if defined(__x86_64__)

// The twelve rounds of E keep the round key K in xmm0-7 and the message
// state in xmm8-15, one word per register, so that no round value goes
// through memory. Each LPS takes a word at a time into rax and reads two
// bytes of it per step from al and ah: one instruction per byte instead of
// a shift and a move, which is what bounds the table-based form. The eight
// output words gather in r8-r15. The registers are cleared at the end: in
// HMAC the round keys derive from the secret key.
void compress(uint64_t h[8], const uint64_t n[8], const uint64_t m[8], uint64_t scratch[kScratchWords])
{
    uint64_t* k = scratch;      // K1, then K13
    uint64_t* t = scratch + 8;  // m, then the state before the last key
    uint64_t* pointers = scratch + 16;
    for (int i = 0; i < 8; ++i) {
        k[i] = h[i];
        t[i] = m[i];
    }
    pointers[0] = reinterpret_cast<uintptr_t>(kIterationConstants[0].data());
    pointers[1] = reinterpret_cast<uintptr_t>(kIterationConstants[0].data() + 8 * 12);
    const uint64_t* c = n;
    asm volatile(
        // Lookups of bytes al and ah of the word into two output words.
        ".macro VDG_PAIR j, lo, hi, op\n\t"
        "movzbl %%al, %%esi\n\t"
        "movzbl %%ah, %%edi\n\t"
        "\\op \\j*2048(%[table],%%rsi,8), \\lo\n\t"
        "\\op \\j*2048(%[table],%%rdi,8), \\hi\n\t"
        ".endm\n\t"
        // Word j of the LPS input, in rax, into all eight output words.
        ".macro VDG_WORD j, op\n\t"
        "VDG_PAIR \\j, %%r8, %%r9, \\op\n\t"
        "shrq $16, %%rax\n\t"
        "VDG_PAIR \\j, %%r10, %%r11, \\op\n\t"
        "shrq $16, %%rax\n\t"
        "VDG_PAIR \\j, %%r12, %%r13, \\op\n\t"
        "shrq $16, %%rax\n\t"
        "VDG_PAIR \\j, %%r14, %%r15, \\op\n\t"
        ".endm\n\t"
        ".macro VDG_KEY_WORD j, op\n\t"
        "movq %%xmm\\j, %%rax\n\t"
        "xorq \\j*8(%[c]), %%rax\n\t"
        "VDG_WORD \\j, \\op\n\t"
        ".endm\n\t"
        ".macro VDG_STATE_WORD j, tj, op\n\t"
        "pxor %%xmm\\j, %%xmm\\tj\n\t"
        "movq %%xmm\\tj, %%rax\n\t"
        "VDG_WORD \\j, \\op\n\t"
        ".endm\n\t"
        ".macro VDG_RESULT x0, x1, x2, x3, x4, x5, x6, x7\n\t"
        "movq %%r8, %%xmm\\x0\n\t"
        "movq %%r9, %%xmm\\x1\n\t"
        "movq %%r10, %%xmm\\x2\n\t"
        "movq %%r11, %%xmm\\x3\n\t"
        "movq %%r12, %%xmm\\x4\n\t"
        "movq %%r13, %%xmm\\x5\n\t"
        "movq %%r14, %%xmm\\x6\n\t"
        "movq %%r15, %%xmm\\x7\n\t"
        ".endm\n\t"
        // K = LPS(K ^ [c]).
        ".macro VDG_KEY\n\t"
        "VDG_KEY_WORD 0, movq\n\t"
        "VDG_KEY_WORD 1, xorq\n\t"
        "VDG_KEY_WORD 2, xorq\n\t"
        "VDG_KEY_WORD 3, xorq\n\t"
        "VDG_KEY_WORD 4, xorq\n\t"
        "VDG_KEY_WORD 5, xorq\n\t"
        "VDG_KEY_WORD 6, xorq\n\t"
        "VDG_KEY_WORD 7, xorq\n\t"
        "VDG_RESULT 0, 1, 2, 3, 4, 5, 6, 7\n\t"
        ".endm\n\t"
        // state = LPS(state ^ K).
        ".macro VDG_STATE\n\t"
        "VDG_STATE_WORD 0, 8, movq\n\t"
        "VDG_STATE_WORD 1, 9, xorq\n\t"
        "VDG_STATE_WORD 2, 10, xorq\n\t"
        "VDG_STATE_WORD 3, 11, xorq\n\t"
        "VDG_STATE_WORD 4, 12, xorq\n\t"
        "VDG_STATE_WORD 5, 13, xorq\n\t"
        "VDG_STATE_WORD 6, 14, xorq\n\t"
        "VDG_STATE_WORD 7, 15, xorq\n\t"
        "VDG_RESULT 8, 9, 10, 11, 12, 13, 14, 15\n\t"
        ".endm\n\t"
        ".irp i, 0, 1, 2, 3, 4, 5, 6, 7\n\t"
        "movq 8*\\i(%[scratch]), %%xmm\\i\n\t"
        ".endr\n\t"
        ".irp i, 8, 9, 10, 11, 12, 13, 14, 15\n\t"
        "movq 8*\\i(%[scratch]), %%xmm\\i\n\t"
        ".endr\n\t"
        // K1 = LPS(h ^ N); then from the first constant on, each key
        // followed by the round it keys, and K13 alone.
        "VDG_KEY\n\t"
        "movq 128(%[scratch]), %[c]\n\t"
        "1:\n\t"
        "VDG_STATE\n\t"
        "VDG_KEY\n\t"
        "addq $64, %[c]\n\t"
        "cmpq %[c], 136(%[scratch])\n\t"
        "jne 1b\n\t"
        ".irp i, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15\n\t"
        "movq %%xmm\\i, 8*\\i(%[scratch])\n\t"
        "pxor %%xmm\\i, %%xmm\\i\n\t"
        ".endr\n\t"
        "xorl %%eax, %%eax\n\t"
        "xorl %%esi, %%esi\n\t"
        "xorl %%edi, %%edi\n\t"
        ".irp r, 8, 9, 10, 11, 12, 13, 14, 15\n\t"
        "xorl %%r\\r\\()d, %%r\\r\\()d\n\t"
        ".endr\n\t"
        ".purgem VDG_PAIR\n\t"
        ".purgem VDG_WORD\n\t"
        ".purgem VDG_KEY_WORD\n\t"
        ".purgem VDG_STATE_WORD\n\t"
        ".purgem VDG_RESULT\n\t"
        ".purgem VDG_KEY\n\t"
        ".purgem VDG_STATE\n\t"
        : [c] "+r"(c)
        : [scratch] "r"(scratch), [table] "r"(kLpsTable.data())
        : "rax", "rsi", "rdi", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "xmm0", "xmm1", "xmm2", "xmm3",
          "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "cc",
          "memory");
    for (int i = 0; i < 8; ++i)
        h[i] ^= t[i] ^ k[i] ^ m[i];
}

#else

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

} // namespace

void compress(uint64_t h[8], const uint64_t n[8], const uint64_t m[8], uint64_t scratch[kScratchWords])
{
    uint64_t* k = scratch;
    uint64_t* t = scratch + 8;
    uint64_t* u = scratch + 16;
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

#endif

} // namespace vdgost::streebog
