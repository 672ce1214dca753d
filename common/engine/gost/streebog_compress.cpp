#include "streebog_compress.h"

#include "streebog_tables.h"

#include <utility>

namespace vdgost::streebog {

#if defined(__x86_64__)

// The twelve rounds of E keep the round key K in xmm0-3 and the message
// state in xmm4-7, two words per register (word 2p in the low half of
// register p), so that no round value goes through memory. The two LPS of
// a round, of state ^ K and of K ^ C, are independent, and each alone is
// one dependency chain through its 64 lookups, so a round runs them side
// by side, two bytes of each in turn. Their words go to rax/rbx (state)
// and rcx/rdx (key), where al and ah give two bytes per shift. The
// lookups of output words 0-5 gather in vector registers, a movq and a
// movhps per two words, and those of words 6 and 7 in r12-r15 with xor
// from memory: the vector side leaves the integer ALUs to the byte
// extraction, and this split measured fastest. Bytes read back from memory
// would cost loads, which are what bounds the lookups. The registers are
// cleared at the end: in HMAC the round keys derive from the secret key.
void compress(uint64_t h[8], const uint64_t n[8], const uint64_t m[8], uint64_t scratch[kScratchWords])
{
    uint64_t* k = scratch;      // h, then K13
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
        // Bytes wl and wh of word j into the two output words in xmm d,
        // through xmm tmp unless they start it.
        ".macro VDG_VEC j, w, d, tmp\n\t"
        "movzbl %%\\w\\()l, %%esi\n\t"
        "movzbl %%\\w\\()h, %%edi\n\t"
        ".if (\\j) == 0\n\t"
        "movq (\\j)*2048(%[table],%%rsi,8), %%xmm\\d\n\t"
        "movhps (\\j)*2048(%[table],%%rdi,8), %%xmm\\d\n\t"
        ".else\n\t"
        "movq (\\j)*2048(%[table],%%rsi,8), %%xmm\\tmp\n\t"
        "movhps (\\j)*2048(%[table],%%rdi,8), %%xmm\\tmp\n\t"
        "pxor %%xmm\\tmp, %%xmm\\d\n\t"
        ".endif\n\t"
        ".endm\n\t"
        // The same into output words lo and hi in general registers.
        ".macro VDG_GPR j, w, lo, hi\n\t"
        "movzbl %%\\w\\()l, %%esi\n\t"
        "movzbl %%\\w\\()h, %%edi\n\t"
        ".if (\\j) == 0\n\t"
        "movq (\\j)*2048(%[table],%%rsi,8), \\lo\n\t"
        "movq (\\j)*2048(%[table],%%rdi,8), \\hi\n\t"
        ".else\n\t"
        "xorq (\\j)*2048(%[table],%%rsi,8), \\lo\n\t"
        "xorq (\\j)*2048(%[table],%%rdi,8), \\hi\n\t"
        ".endif\n\t"
        ".endm\n\t"
        // Word j of a lone LPS input, in r<w>x, into xmm d0-d3.
        ".macro VDG_WORD j, w, d0, d1, d2, d3\n\t"
        "VDG_VEC \\j, \\w, \\d0, 8\n\t"
        "shrq $16, %%r\\w\\()x\n\t"
        "VDG_VEC \\j, \\w, \\d1, 9\n\t"
        "shrq $16, %%r\\w\\()x\n\t"
        "VDG_VEC \\j, \\w, \\d2, 10\n\t"
        "shrq $16, %%r\\w\\()x\n\t"
        "VDG_VEC \\j, \\w, \\d3, 11\n\t"
        ".endm\n\t"
        // Words 2p and 2p + 1 of a lone LPS input, in xmm x, into xmm0-3.
        ".macro VDG_KEY_PAIR p, x\n\t"
        "movq %%xmm\\x, %%rax\n\t"
        "pshufd $0xee, %%xmm\\x, %%xmm\\x\n\t"
        "movq %%xmm\\x, %%rbx\n\t"
        "VDG_WORD 2*\\p, a, 0, 1, 2, 3\n\t"
        "VDG_WORD 2*\\p+1, b, 0, 1, 2, 3\n\t"
        ".endm\n\t"
        // Word j of the state input, in r<ws>x, and of the key input, in r<wk>x.
        ".macro VDG_WORDS j, ws, wk, ts, tk\n\t"
        "VDG_VEC \\j, \\ws, 4, \\ts\n\t"
        "VDG_VEC \\j, \\wk, 0, \\tk\n\t"
        "shrq $16, %%r\\ws\\()x\n\t"
        "shrq $16, %%r\\wk\\()x\n\t"
        "VDG_VEC \\j, \\ws, 5, \\ts\n\t"
        "VDG_VEC \\j, \\wk, 1, \\tk\n\t"
        "shrq $16, %%r\\ws\\()x\n\t"
        "shrq $16, %%r\\wk\\()x\n\t"
        "VDG_VEC \\j, \\ws, 6, \\ts\n\t"
        "VDG_VEC \\j, \\wk, 2, \\tk\n\t"
        "shrq $16, %%r\\ws\\()x\n\t"
        "shrq $16, %%r\\wk\\()x\n\t"
        "VDG_GPR \\j, \\ws, %%r12, %%r13\n\t"
        "VDG_GPR \\j, \\wk, %%r14, %%r15\n\t"
        ".endm\n\t"
        // Words 2p and 2p + 1 of both inputs, in xmm xs and xk, which
        // serve as the temporaries once read.
        ".macro VDG_PAIRS p, xs, xk\n\t"
        "movq %%xmm\\xs, %%rax\n\t"
        "pshufd $0xee, %%xmm\\xs, %%xmm\\xs\n\t"
        "movq %%xmm\\xs, %%rbx\n\t"
        "movq %%xmm\\xk, %%rcx\n\t"
        "pshufd $0xee, %%xmm\\xk, %%xmm\\xk\n\t"
        "movq %%xmm\\xk, %%rdx\n\t"
        "VDG_WORDS 2*\\p, a, c, \\xs, \\xk\n\t"
        "VDG_WORDS 2*\\p+1, b, d, \\xs, \\xk\n\t"
        ".endm\n\t"
        // Output words 6 and 7 into xmm d.
        ".macro VDG_PACK lo, hi, d\n\t"
        "movq \\lo, %%xmm\\d\n\t"
        "movq \\hi, %%xmm12\n\t"
        "punpcklqdq %%xmm12, %%xmm\\d\n\t"
        ".endm\n\t"
        // state = LPS(state ^ K) and K = LPS(K ^ [c]).
        ".macro VDG_ROUND\n\t"
        "movdqa %%xmm4, %%xmm12\n\t"
        "pxor %%xmm0, %%xmm12\n\t"
        "movdqa %%xmm5, %%xmm13\n\t"
        "pxor %%xmm1, %%xmm13\n\t"
        "movdqa %%xmm6, %%xmm14\n\t"
        "pxor %%xmm2, %%xmm14\n\t"
        "movdqa %%xmm7, %%xmm15\n\t"
        "pxor %%xmm3, %%xmm15\n\t"
        "movdqu 0(%[c]), %%xmm8\n\t"
        "pxor %%xmm0, %%xmm8\n\t"
        "movdqu 16(%[c]), %%xmm9\n\t"
        "pxor %%xmm1, %%xmm9\n\t"
        "movdqu 32(%[c]), %%xmm10\n\t"
        "pxor %%xmm2, %%xmm10\n\t"
        "movdqu 48(%[c]), %%xmm11\n\t"
        "pxor %%xmm3, %%xmm11\n\t"
        "VDG_PAIRS 0, 12, 8\n\t"
        "VDG_PAIRS 1, 13, 9\n\t"
        "VDG_PAIRS 2, 14, 10\n\t"
        "VDG_PAIRS 3, 15, 11\n\t"
        "VDG_PACK %%r12, %%r13, 7\n\t"
        "VDG_PACK %%r14, %%r15, 3\n\t"
        ".endm\n\t"
        ".irp i, 0, 1, 2, 3, 4, 5, 6, 7\n\t"
        "movdqu 16*\\i(%[scratch]), %%xmm\\i\n\t"
        ".endr\n\t"
        // K1 = LPS(h ^ N); then each round with its constant.
        "movdqu 0(%[c]), %%xmm12\n\t"
        "pxor %%xmm0, %%xmm12\n\t"
        "movdqu 16(%[c]), %%xmm13\n\t"
        "pxor %%xmm1, %%xmm13\n\t"
        "movdqu 32(%[c]), %%xmm14\n\t"
        "pxor %%xmm2, %%xmm14\n\t"
        "movdqu 48(%[c]), %%xmm15\n\t"
        "pxor %%xmm3, %%xmm15\n\t"
        "VDG_KEY_PAIR 0, 12\n\t"
        "VDG_KEY_PAIR 1, 13\n\t"
        "VDG_KEY_PAIR 2, 14\n\t"
        "VDG_KEY_PAIR 3, 15\n\t"
        "movq 128(%[scratch]), %[c]\n\t"
        "1:\n\t"
        "VDG_ROUND\n\t"
        "addq $64, %[c]\n\t"
        "cmpq %[c], 136(%[scratch])\n\t"
        "jne 1b\n\t"
        ".irp i, 0, 1, 2, 3, 4, 5, 6, 7\n\t"
        "movdqu %%xmm\\i, 16*\\i(%[scratch])\n\t"
        ".endr\n\t"
        ".irp i, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15\n\t"
        "pxor %%xmm\\i, %%xmm\\i\n\t"
        ".endr\n\t"
        ".irp r, ax, bx, cx, dx, si, di\n\t"
        "xorl %%e\\r, %%e\\r\n\t"
        ".endr\n\t"
        ".irp r, 12, 13, 14, 15\n\t"
        "xorl %%r\\r\\()d, %%r\\r\\()d\n\t"
        ".endr\n\t"
        ".purgem VDG_VEC\n\t"
        ".purgem VDG_GPR\n\t"
        ".purgem VDG_WORD\n\t"
        ".purgem VDG_KEY_PAIR\n\t"
        ".purgem VDG_WORDS\n\t"
        ".purgem VDG_PAIRS\n\t"
        ".purgem VDG_PACK\n\t"
        ".purgem VDG_ROUND\n\t"
        : [c] "+r"(c)
        : [scratch] "r"(scratch), [table] "r"(kLpsTable.data())
        : "rax", "rbx", "rcx", "rdx", "rsi", "rdi", "r12", "r13", "r14", "r15", "xmm0", "xmm1", "xmm2", "xmm3",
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
