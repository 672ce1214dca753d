// The TLSTREE key tree: keys for the masks of RFC 9189 against the three
// KDF levels computed with GnuTLS's HMAC-Streebog, in any order of
// sequence numbers, from several threads and after a copy; the mask rules.
#include "CipherTestSupport.h"

#include "big_endian.h"
#include "vd_crypt_keytree.h"

#include <gnutls/crypto.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace gosttest;

struct TreeDeleter {
    // Clearing first works on a tree that never got a key or was already cleared, as
    // DerivingNeedsARootKey leaves it.
    void operator()(vd_crypt_keytree_ctx* t) const
    {
        vd_crypt_keytree_clear(t);
        vd_crypt_keytree_free(t);
    }
};
using TreePtr = std::unique_ptr<vd_crypt_keytree_ctx, TreeDeleter>;

// RFC 9189 section 8.1: the TLSTREE masks of the Kuznyechik and Magma
// cipher suites.
constexpr vd_crypt_keytree_masks kKuznyechikMasks{0xFFFFFFFF00000000, 0xFFFFFFFFFFF80000, 0xFFFFFFFFFFFFFFC0};
// The zero bits at the low end set how many neighbours share a key: 12 in C3, so 4096 numbers per
// level-3 key, then 25 in C2 and 38 in C1.
constexpr vd_crypt_keytree_masks kMagmaMasks{0xFFFFFFC000000000, 0xFFFFFFFFFE000000, 0xFFFFFFFFFFFFF000};

// KDF_GOSTR3411_2012_256(K, "levelJ", STR_8(i & C_j)) three times.
Bytes referenceKey(const Bytes& root, const vd_crypt_keytree_masks& masks, uint64_t i)
{
    Bytes key = root;
    const uint64_t c[3] = {masks.c1, masks.c2, masks.c3};
    // Each level's output is the HMAC key of the next, so the levels cannot be reordered.
    for (int level = 0; level < 3; ++level) {
        // Eighteen bytes: the counter 0x01, "level1" to "level3", a zero, eight bytes for the
        // masked number, and 0x0100, the output length of 256 bits.
        Bytes data{0x01, 'l', 'e', 'v', 'e', 'l', uint8_t('1' + level), 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00};
        // With the Kuznyechik masks, 65 turns into 0, 0 and 64 at the three levels.
        vdgost::bigendian::store64(data.data() + 8, i & c[level]);
        Bytes next(32);
        EXPECT_EQ(gnutls_hmac_fast(GNUTLS_MAC_STREEBOG_256, key.data(), 32, data.data(), data.size(), next.data()), 0);
        key = next;
    }
    return key;
}

// The handle belongs to the fixture, so it outlives the trees, which are locals of the test
// bodies.
class KeyTree : public ::testing::Test {
protected:
    TreePtr tree()
    {
        vd_crypt_keytree_ctx* t = nullptr;
        EXPECT_EQ(vd_crypt_keytree_new(handle_.get(), &t), VD_CRYPT_OK);
        return TreePtr(t);
    }

    static Bytes derive(vd_crypt_keytree_ctx* t, uint64_t i)
    {
        Bytes out(32);
        EXPECT_EQ(vd_crypt_keytree_derive(t, i, out.data(), out.size()), VD_CRYPT_OK);
        return out;
    }

    HandlePtr handle_{newHandle()};
};

TEST_F(KeyTree, KeysMatchTheLevelsInAnyOrder)
{
    std::mt19937 bytes(171);
    const Bytes root = randomBytes(bytes, 32);
    std::mt19937_64 random(172);
    // One tree serves the whole sequence, so state left by one number meets the next. The pairs
    // straddle the mask edges: 63 and 64, 0x7FFFF and 0x80000, 0xFFFFFFFF and 0x100000000 for
    // Kuznyechik; 4095 and 4096, 0x1FFFFFF and 0x2000000, 0x3FFFFFFFFF and 0x4000000000 for Magma.
    for (const vd_crypt_keytree_masks& masks : {kKuznyechikMasks, kMagmaMasks}) {
        TreePtr t = tree();
        ASSERT_EQ(vd_crypt_keytree_set_key(t.get(), root.data(), 32, &masks), VD_CRYPT_OK);
        // Steps inside a level-3 block, across each level's boundary, back
        // again, and far away.
        std::vector<uint64_t> sequence{0,          1,          63,         64,         65,       4095,
                                       4096,       0x7FFFF,    0x80000,    0x1FFFFFF,  0x2000000, 0xFFFFFFFF,
                                       0x100000000, 0x3FFFFFFFFF, 0x4000000000, 5,        0xFFFFFFFFFFFFFFFF};
        for (int extra = 0; extra < 20; ++extra)
            sequence.push_back(random());
        for (uint64_t i : sequence)
            EXPECT_EQ(toHex(derive(t.get(), i)), toHex(referenceKey(root, masks, i))) << std::hex << i;
    }
}

TEST_F(KeyTree, NeighboursInsideALevelThreeBlockShareTheirKey)
{
    const Bytes root(32, 0x5a);
    TreePtr t = tree();
    ASSERT_EQ(vd_crypt_keytree_set_key(t.get(), root.data(), 32, &kKuznyechikMasks), VD_CRYPT_OK);
    // C3 clears the low six bits: 128 to 191 all mask to 128, while 192 starts the next block.
    const Bytes first = derive(t.get(), 128);
    EXPECT_EQ(toHex(derive(t.get(), 129)), toHex(first));
    EXPECT_EQ(toHex(derive(t.get(), 191)), toHex(first));
    EXPECT_NE(toHex(derive(t.get(), 192)), toHex(first));
}

TEST_F(KeyTree, CopyAndThreadsGiveTheSameKeys)
{
    const Bytes root(32, 0x21);
    TreePtr t = tree();
    ASSERT_EQ(vd_crypt_keytree_set_key(t.get(), root.data(), 32, &kMagmaMasks), VD_CRYPT_OK);
    // Derives before copying, so the copy is taken from a tree already in use; the next number
    // lies in the same level-3 block.
    derive(t.get(), 0x12345678);
    vd_crypt_keytree_ctx* raw = nullptr;
    ASSERT_EQ(vd_crypt_keytree_dup(t.get(), &raw), VD_CRYPT_OK);
    TreePtr copy(raw);
    EXPECT_EQ(toHex(derive(copy.get(), 0x12345679)), toHex(referenceKey(root, kMagmaMasks, 0x12345679)));
    // The output pointer already holds the source tree, and the call must refuse it. same owns
    // nothing, so t is still freed once.
    vd_crypt_keytree_ctx* same = t.get();
    EXPECT_EQ(vd_crypt_keytree_dup(t.get(), &same), VD_CRYPT_INVALID_ARGUMENT);

    std::vector<uint64_t> numbers;
    // Each i lands in a level-3 block of its own, and i % 3 hops between level-2 blocks: 4 gives
    // 0x2004000.
    for (uint64_t i = 0; i < 24; ++i)
        numbers.push_back(i * 0x1000 + (i % 3) * 0x2000000);
    // Computed before the threads start, so they only read it and make no gtest checks of their
    // own.
    std::vector<Bytes> expected;
    for (uint64_t i : numbers)
        expected.push_back(referenceKey(root, kMagmaMasks, i));
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int thread = 0; thread < 4; ++thread) {
        threads.emplace_back([&, thread] {
            for (int round = 0; round < 10; ++round) {
                for (size_t k = 0; k < numbers.size(); ++k) {
                    // 7 shares no factor with 24, so each round visits every number once, and the
                    // offsets make the threads walk in different orders. Thread 1 starts round 0
                    // with 5, 12, 19.
                    const size_t j = (k * 7 + size_t(thread) * 5 + size_t(round)) % numbers.size();
                    Bytes out(32);
                    if (vd_crypt_keytree_derive(t.get(), numbers[j], out.data(), 32) != VD_CRYPT_OK ||
                        out != expected[j])
                        ++wrong;
                }
            }
        });
    }
    // Joined before wrong is read and before the locals the threads hold by reference go away.
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(wrong, 0);
}

TEST_F(KeyTree, MaskRules)
{
    const Bytes root(32, 1);
    TreePtr t = tree();
    // A mask has to be one unbroken run of ones down from bit 63, and no mask may exceed the next.
    // Each row breaks one of these rules.
    const vd_crypt_keytree_masks bad[] = {
        {0xFFFFFFFFFFF80000, 0xFFFFFFFF00000000, 0xFFFFFFFFFFFFFFC0}, // C1 > C2
        {0xFFFFFFFF00000000, 0xFFFFFFFFFFFFFFC0, 0xFFFFFFFFFFF80000}, // C2 > C3
        {0, 0xFFFFFFFFFFF80000, 0xFFFFFFFFFFFFFFC0},                  // zero C1
        {0x7FFFFFFF00000000, 0xFFFFFFFFFFF80000, 0xFFFFFFFFFFFFFFC0}, // misses bit 63
        {0xFFFF0FFF00000000, 0xFFFFFFFFFFF80000, 0xFFFFFFFFFFFFFFC0}, // two runs
        {0xFFFFFFFF00000000, 0xFFFFFFFFFFF80000, 0xFFFFFFFFFFFFFFC1}, // a low stray bit
    };
    for (const vd_crypt_keytree_masks& masks : bad)
        EXPECT_EQ(vd_crypt_keytree_set_key(t.get(), root.data(), 32, &masks), VD_CRYPT_INVALID_ARGUMENT)
            << std::hex << masks.c1 << " " << masks.c2 << " " << masks.c3;
    // Equal masks are allowed, and so is all ones, which gives every number its own level-3 input.
    const vd_crypt_keytree_masks equal{0xFFFFFFFF00000000, 0xFFFFFFFF00000000, ~uint64_t(0)};
    EXPECT_EQ(vd_crypt_keytree_set_key(t.get(), root.data(), 32, &equal), VD_CRYPT_OK);
    EXPECT_EQ(vd_crypt_keytree_set_key(t.get(), root.data(), 31, &equal), VD_CRYPT_INVALID_LENGTH);
    EXPECT_EQ(vd_crypt_keytree_set_key(t.get(), nullptr, 32, &equal), VD_CRYPT_INVALID_ARGUMENT);
    EXPECT_EQ(vd_crypt_keytree_set_key(t.get(), root.data(), 32, nullptr), VD_CRYPT_INVALID_ARGUMENT);
}

TEST_F(KeyTree, DerivingNeedsARootKey)
{
    TreePtr t = tree();
    Bytes out(32);
    EXPECT_EQ(vd_crypt_keytree_derive(t.get(), 1, out.data(), 32), VD_CRYPT_NOT_INITIALIZED);
    const Bytes root(32, 2);
    ASSERT_EQ(vd_crypt_keytree_set_key(t.get(), root.data(), 32, &kKuznyechikMasks), VD_CRYPT_OK);
    // Refused calls must not disturb the root key: the same tree still derives two lines below.
    EXPECT_EQ(vd_crypt_keytree_derive(t.get(), 1, out.data(), 31), VD_CRYPT_INVALID_LENGTH);
    EXPECT_EQ(vd_crypt_keytree_derive(t.get(), 1, nullptr, 32), VD_CRYPT_INVALID_ARGUMENT);
    EXPECT_EQ(vd_crypt_keytree_derive(t.get(), 1, out.data(), 32), VD_CRYPT_OK);
    // Clearing drops the key but not the tree, which goes back to the state it had before set_key.
    ASSERT_EQ(vd_crypt_keytree_clear(t.get()), VD_CRYPT_OK);
    EXPECT_EQ(vd_crypt_keytree_derive(t.get(), 1, out.data(), 32), VD_CRYPT_NOT_INITIALIZED);
    EXPECT_EQ(vd_crypt_keytree_clear(nullptr), VD_CRYPT_INVALID_ARGUMENT);
    vd_crypt_keytree_ctx* none = nullptr;
    EXPECT_EQ(vd_crypt_keytree_new(nullptr, &none), VD_CRYPT_INVALID_ARGUMENT);
    EXPECT_EQ(vd_crypt_keytree_new(handle_.get(), nullptr), VD_CRYPT_INVALID_ARGUMENT);
    vd_crypt_keytree_free(nullptr);
}

} // namespace
