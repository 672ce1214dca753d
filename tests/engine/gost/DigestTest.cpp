// Streebog and GOST R 34.11-94 against the published examples and, for
// random messages, against nettle and libgcrypt; HMAC and the KDFs of
// R 50.1.113-2016.
#include "GostTestSupport.h"

#include "vd_crypt_digest.h"

#include <gcrypt.h>
#include <nettle/gosthash94.h>
#include <nettle/streebog.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

namespace {

using namespace gosttest;

// Checks digests, HMAC and key derivation in three ways: against published vectors, against a
// second library on random data, and through argument and state checks. The small helpers
// newDigest, finish and hmac run the library and return plain bytes, which the tests compare as
// hex so that a mismatch is readable. The HMAC helper serves twice, as the code under test and as
// the building block from which a KDF output is rebuilt by hand. This constant is set during
// static initialisation, so libgcrypt has been started before a test uses it as an oracle.
const bool gcryptReady = startGcrypt();

struct DigestDeleter {
    void operator()(vd_crypt_digest_ctx* c) const { vd_crypt_digest_free(c); }
};
struct HmacDeleter {
    void operator()(vd_crypt_hmac_ctx* c) const { vd_crypt_hmac_free(c); }
};
using DigestPtr = std::unique_ptr<vd_crypt_digest_ctx, DigestDeleter>;
using HmacPtr = std::unique_ptr<vd_crypt_hmac_ctx, HmacDeleter>;

// The caller owns the new context, which still needs vd_crypt_digest_init before data goes in.
DigestPtr newDigest(vd_crypt_ctx* handle, int type)
{
    vd_crypt_digest_ctx* c = nullptr;
    EXPECT_EQ(vd_crypt_digest_new(handle, type, &c), VD_CRYPT_OK);
    return DigestPtr(c);
}

// Takes the output size from the context's own type, so it suits any digest, and checks that final
// reports the same length. The context must have been initialised.
Bytes finish(vd_crypt_digest_ctx* ctx)
{
    Bytes out(vd_crypt_digest_size(vd_crypt_digest_type(ctx)));
    size_t length = out.size();
    EXPECT_EQ(vd_crypt_digest_final(ctx, out.data(), &length), VD_CRYPT_OK);
    EXPECT_EQ(length, out.size());
    return out;
}

// Ties each library type to the vector file and section that hold its examples; the two digest
// families have a file each, with two sections.
std::vector<TypedVector> digestCases()
{
    return loadTypedVectors({{VD_CRYPT_STREEBOG_512, "streebog.txt", "streebog-512"},
                             {VD_CRYPT_STREEBOG_256, "streebog.txt", "streebog-256"},
                             {VD_CRYPT_GOSTR3411_94_TEST, "gostr3411_94.txt", "gostr3411-94-test"},
                             {VD_CRYPT_GOSTR3411_94_CRYPTOPRO, "gostr3411_94.txt", "gostr3411-94-cryptopro"}});
}

class DigestVectors : public ::testing::TestWithParam<TypedVector> {};

// Runs one published message through the one-shot call, through each feeding plan, through a
// restarted context and through a copy. The same context serves all the plans, so this also shows
// that init clears what the previous run left behind.
TEST_P(DigestVectors, EveryWayOfFeedingGivesThePublishedDigest)
{
    const TypedVector& c = GetParam();
    const Bytes message = c.vector.message();
    const std::string expected = toHex(c.vector.bytes("digest"));
    HandlePtr handle = makeHandle(nullptr);
    DigestPtr ctx = newDigest(handle.get(), c.type);

    Bytes oneShot(vd_crypt_digest_size(c.type));
    vd_crypt_digest(c.type, message.data(), message.size(), oneShot.data());
    EXPECT_EQ(toHex(oneShot), expected) << "one-shot";

    size_t offset = 1;
    // The vector's line number seeds the random plans, so they differ between vectors but repeat
    // from run to run.
    for (const FeedPlan& plan : feedPlans(message.size(), unsigned(c.vector.line))) {
        ASSERT_EQ(vd_crypt_digest_init(ctx.get()), VD_CRYPT_OK);
        feedMisaligned(message, offset, plan.chunks,
                       [&](const uint8_t* p, size_t n) { vd_crypt_digest_update(ctx.get(), p, n); });
        EXPECT_EQ(toHex(finish(ctx.get())), expected) << plan.name << " at offset " << offset;
        // Cycles through 1 to 7 and back to 1, since 7 % 7 + 1 is 1; offset 0 does not occur.
        offset = offset % 7 + 1;
    }

    // Restarted over a half-fed state, and copied mid-stream.
    const Bytes garbage(77, 0x5a);
    // The 77 garbage bytes exceed one block of either family, so the second init has to discard
    // processed state as well as buffered bytes.
    vd_crypt_digest_init(ctx.get());
    vd_crypt_digest_update(ctx.get(), garbage.data(), garbage.size());
    vd_crypt_digest_init(ctx.get());
    const size_t half = message.size() / 2;
    vd_crypt_digest_update(ctx.get(), message.data(), half);
    // The copy is taken with half the message absorbed. Both contexts then get the second half
    // separately, so state shared between them would spoil at least one digest.
    vd_crypt_digest_ctx* copy = nullptr;
    ASSERT_EQ(vd_crypt_digest_dup(ctx.get(), &copy), VD_CRYPT_OK);
    // Takes ownership at once, so the copy is freed however the test ends.
    DigestPtr copyOwner(copy);
    vd_crypt_digest_update(ctx.get(), message.data() + half, message.size() - half);
    vd_crypt_digest_update(copy, message.data() + half, message.size() - half);
    EXPECT_EQ(toHex(finish(ctx.get())), expected) << "after reset";
    EXPECT_EQ(toHex(finish(copy)), expected) << "copy";
}

// Names each case after its vector; GoogleTest needs these names to be unique within the suite and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Published, DigestVectors, ::testing::ValuesIn(digestCases()),
                         [](const auto& testCase) { return testCase.param.vector.name(); });

// nettle as the second oracle, over lengths around the block boundaries.
Bytes nettleDigest(int type, const Bytes& m)
{
    Bytes out(vd_crypt_digest_size(type));
    switch (type) {
    case VD_CRYPT_STREEBOG_512: {
        streebog512_ctx c;
        streebog512_init(&c);
        // nettle takes the length before the data, the reverse of the library under test.
        streebog512_update(&c, m.size(), m.data());
        streebog512_digest(&c, out.size(), out.data());
        break;
    }
    case VD_CRYPT_STREEBOG_256: {
        // Both Streebog sizes share nettle's 512-bit context; the 256-bit one differs in its
        // initial value and in giving out half of the final state.
        streebog512_ctx c;
        streebog256_init(&c);
        streebog256_update(&c, m.size(), m.data());
        streebog256_digest(&c, out.size(), out.data());
        break;
    }
    case VD_CRYPT_GOSTR3411_94_TEST: {
        gosthash94_ctx c;
        gosthash94_init(&c);
        gosthash94_update(&c, m.size(), m.data());
        gosthash94_digest(&c, out.size(), out.data());
        break;
    }
    // Any type without a case of its own is computed as the CryptoPro variant, so a new digest
    // type needs its own case here before it joins the suite.
    default: {
        gosthash94cp_ctx c;
        gosthash94cp_init(&c);
        gosthash94cp_update(&c, m.size(), m.data());
        gosthash94cp_digest(&c, out.size(), out.data());
        break;
    }
    }
    return out;
}

class DigestOracle : public ::testing::TestWithParam<int> {};

// Compares the one-shot digest with nettle's for a random message and an all-0xff message of each
// length. The generator is created anew with a fixed seed, so each type sees the same messages.
TEST_P(DigestOracle, RandomMessagesMatchNettle)
{
    const int type = GetParam();
    std::mt19937 random(42);
    // One below, at and one above 32 bytes, the GOST R 34.11-94 block, and 64 bytes, the Streebog
    // block, then the same around 128 and two longer messages. These are the places where padding
    // and buffering change course.
    const size_t lengths[] = {1, 31, 32, 33, 63, 64, 65, 127, 128, 129, 1000, 4097};
    for (size_t length : lengths) {
        Bytes m(length);
        for (auto& b : m)
            b = uint8_t(random());
        // 0xff bytes push every carry of the 256- and 512-bit sums.
        Bytes ones(length, 0xff);
        for (const Bytes& message : {m, ones}) {
            Bytes ours(vd_crypt_digest_size(type));
            vd_crypt_digest(type, message.data(), message.size(), ours.data());
            EXPECT_EQ(toHex(ours), toHex(nettleDigest(type, message))) << "length " << length;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllTypes, DigestOracle,
                         ::testing::Values(VD_CRYPT_GOSTR3411_94_CRYPTOPRO, VD_CRYPT_STREEBOG_256,
                                           VD_CRYPT_STREEBOG_512, VD_CRYPT_GOSTR3411_94_TEST));

// Covers refused arguments and the length protocol of final: a null output asks for the size, a
// short buffer is refused with the size reported, and neither ends the running digest.
TEST(DigestContext, ArgumentsAndLengthQuery)
{
    HandlePtr handle = makeHandle(nullptr);
    vd_crypt_digest_ctx* c = nullptr;
    EXPECT_EQ(vd_crypt_digest_new(nullptr, VD_CRYPT_STREEBOG_256, &c), VD_CRYPT_INVALID_ARGUMENT);
    EXPECT_EQ(vd_crypt_digest_new(handle.get(), VD_CRYPT_STREEBOG_256, nullptr), VD_CRYPT_INVALID_ARGUMENT);
    // 4 and -1 lie just outside the known types. As the check on c shows, a refused creation must
    // leave the caller's pointer untouched.
    EXPECT_EQ(vd_crypt_digest_new(handle.get(), 4, &c), VD_CRYPT_BAD_ALG);
    EXPECT_EQ(vd_crypt_digest_new(handle.get(), -1, &c), VD_CRYPT_BAD_ALG);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(vd_crypt_digest_init(nullptr), VD_CRYPT_INVALID_ARGUMENT);
    EXPECT_EQ(vd_crypt_digest_type(nullptr), 0);
    EXPECT_EQ(vd_crypt_digest_size(4), 0u);

    DigestPtr ctx = newDigest(handle.get(), VD_CRYPT_STREEBOG_512);
    EXPECT_EQ(vd_crypt_digest_type(ctx.get()), VD_CRYPT_STREEBOG_512);
    vd_crypt_digest_init(ctx.get());
    // Null data adds nothing even with a length of 5, so the context still stands for the empty
    // message. The final comparison therefore relies on the third streebog-512 entry in the vector
    // file being the empty message; keep that order.
    vd_crypt_digest_update(ctx.get(), nullptr, 5); // ignored
    size_t length = 0;
    EXPECT_EQ(vd_crypt_digest_final(ctx.get(), nullptr, &length), VD_CRYPT_OK);
    EXPECT_EQ(length, 64u);
    uint8_t out[64];
    // One byte too few: the call must fail, write back 64 as the size needed and leave the digest
    // open.
    length = 63;
    EXPECT_EQ(vd_crypt_digest_final(ctx.get(), out, &length), VD_CRYPT_INVALID_LENGTH);
    EXPECT_EQ(length, 64u);
    EXPECT_EQ(vd_crypt_digest_final(ctx.get(), out, nullptr), VD_CRYPT_INVALID_ARGUMENT);
    EXPECT_EQ(vd_crypt_digest_final(nullptr, out, &length), VD_CRYPT_INVALID_ARGUMENT);
    // The refused calls left the running state alone.
    EXPECT_EQ(toHex(finish(ctx.get())), loadVectors("streebog.txt", "streebog-512")[2].text("digest"));

    // The output slot already holds the source context, and dup must refuse it. A separate
    // variable is used, so ctx keeps its ownership whatever happens to the slot.
    vd_crypt_digest_ctx* self = ctx.get();
    EXPECT_EQ(vd_crypt_digest_dup(ctx.get(), &self), VD_CRYPT_INVALID_ARGUMENT);
    EXPECT_EQ(vd_crypt_digest_dup(nullptr, &c), VD_CRYPT_INVALID_ARGUMENT);
    EXPECT_EQ(vd_crypt_digest_dup(ctx.get(), nullptr), VD_CRYPT_INVALID_ARGUMENT);
    // Freeing null must be harmless.
    vd_crypt_digest_free(nullptr);
}

// HMAC.
Bytes hmac(vd_crypt_ctx* handle, int type, const Bytes& key, const Bytes& data)
{
    vd_crypt_hmac_ctx* raw = nullptr;
    EXPECT_EQ(vd_crypt_hmac_new(handle, type, &raw), VD_CRYPT_OK);
    // Takes ownership before the key is set, so the context is released on return even if a later
    // check fails.
    HmacPtr ctx(raw);
    EXPECT_EQ(vd_crypt_hmac_init(raw, key.data(), key.size()), VD_CRYPT_OK);
    vd_crypt_hmac_update(raw, data.data(), data.size());
    Bytes out(vd_crypt_digest_size(type));
    size_t length = out.size();
    EXPECT_EQ(vd_crypt_hmac_final(raw, out.data(), &length), VD_CRYPT_OK);
    EXPECT_EQ(length, out.size());
    return out;
}

// The MAC is compared with the vector's text as written, so the file must spell its hex the way
// toHex does.
TEST(Hmac, PublishedStreebogExamples)
{
    HandlePtr handle = makeHandle(nullptr);
    const std::pair<int, const char*> sections[] = {{VD_CRYPT_STREEBOG_256, "hmac-streebog-256"},
                                                    {VD_CRYPT_STREEBOG_512, "hmac-streebog-512"}};
    for (const auto& [type, section] : sections) {
        for (const Vector& v : loadVectors("hmac_kdf.txt", section))
            EXPECT_EQ(toHex(hmac(handle.get(), type, v.bytes("key"), v.bytes("data"))), v.text("mac")) << v.name();
    }
}

// Computes the same MAC with libgcrypt. The last branch of the selection takes any type not named
// before it, here the CryptoPro variant.
Bytes gcryptHmac(int type, const Bytes& key, const Bytes& data)
{
    const int algorithm = type == VD_CRYPT_STREEBOG_256         ? GCRY_MAC_HMAC_STRIBOG256
                          : type == VD_CRYPT_STREEBOG_512       ? GCRY_MAC_HMAC_STRIBOG512
                          : type == VD_CRYPT_GOSTR3411_94_TEST  ? GCRY_MAC_HMAC_GOSTR3411_94
                                                                : GCRY_MAC_HMAC_GOSTR3411_CP;
    gcry_mac_hd_t h;
    EXPECT_EQ(gcry_mac_open(&h, algorithm, 0, nullptr), 0u);
    gcry_mac_setkey(h, key.data(), key.size());
    gcry_mac_write(h, data.data(), data.size());
    Bytes out(vd_crypt_digest_size(type));
    // In and out: the room in the buffer goes in, and libgcrypt stores the number of bytes it
    // wrote.
    size_t length = out.size();
    gcry_mac_read(h, out.data(), &length);
    gcry_mac_close(h);
    return out;
}

class HmacOracle : public ::testing::TestWithParam<int> {};

// Keys around the block length B (32 or 64): longer keys are hashed first.
TEST_P(HmacOracle, KeysAroundTheBlockLengthMatchLibgcrypt)
{
    const int type = GetParam();
    HandlePtr handle = makeHandle(nullptr);
    std::mt19937 random(3);
    // 33 bytes is already too long for a 32-byte block but still fits a 64-byte one, so the point
    // where hashing starts moves with the digest type. The data is 3n + 1 bytes long, from 4 to
    // 301, so it ends off a block boundary.
    for (size_t keyLength : {1, 16, 31, 32, 33, 63, 64, 65, 100}) {
        Bytes key(keyLength);
        Bytes data(keyLength * 3 + 1);
        for (auto& b : key)
            b = uint8_t(random());
        for (auto& b : data)
            b = uint8_t(random());
        EXPECT_EQ(toHex(hmac(handle.get(), type, key, data)), toHex(gcryptHmac(type, key, data)))
            << "key length " << keyLength;
    }
}

INSTANTIATE_TEST_SUITE_P(AllTypes, HmacOracle,
                         ::testing::Values(VD_CRYPT_GOSTR3411_94_CRYPTOPRO, VD_CRYPT_STREEBOG_256,
                                           VD_CRYPT_STREEBOG_512, VD_CRYPT_GOSTR3411_94_TEST));

// HMAC under a key and under that key's digest agree just when the key was hashed first. Streebog
// has a 64-byte block, so they must differ for 64 bytes, where the key is used as it is, and agree
// for 65.
TEST(Hmac, KeyLongerThanTheBlockIsHashedFirst)
{
    HandlePtr handle = makeHandle(nullptr);
    const Bytes data = fromHex("0126bdb87800af214341456563780100");
    for (size_t keyLength : {64, 65}) {
        const Bytes key(keyLength, 0x11);
        Bytes digest(64);
        vd_crypt_digest(VD_CRYPT_STREEBOG_512, key.data(), key.size(), digest.data());
        const bool equal = hmac(handle.get(), VD_CRYPT_STREEBOG_512, key, data) ==
                           hmac(handle.get(), VD_CRYPT_STREEBOG_512, digest, data);
        // One expectation covers both directions: equality is wanted at 65 and forbidden at 64.
        EXPECT_EQ(equal, keyLength == 65) << keyLength;
    }
}

// Follows one context through its states: created, keyed, queried, copied, finished. Each refused
// call is placed so that a later result would show if it had disturbed the running MAC.
TEST(Hmac, StatesAndArguments)
{
    HandlePtr handle = makeHandle(nullptr);
    vd_crypt_hmac_ctx* raw = nullptr;
    EXPECT_EQ(vd_crypt_hmac_new(handle.get(), 7, &raw), VD_CRYPT_BAD_ALG);
    EXPECT_EQ(vd_crypt_hmac_new(nullptr, 1, &raw), VD_CRYPT_INVALID_ARGUMENT);
    ASSERT_EQ(vd_crypt_hmac_new(handle.get(), VD_CRYPT_STREEBOG_256, &raw), VD_CRYPT_OK);
    HmacPtr ctx(raw);
    EXPECT_EQ(vd_crypt_hmac_type(raw), VD_CRYPT_STREEBOG_256);
    uint8_t out[32];
    size_t length = sizeof out;
    // No key has been set yet, so final must refuse even though the buffer is large enough.
    EXPECT_EQ(vd_crypt_hmac_final(raw, out, &length), VD_CRYPT_NOT_INITIALIZED);
    const uint8_t key[32] = {1};
    // An empty key is a length error and a null key an argument error; the context stays usable
    // for the proper init that follows.
    EXPECT_EQ(vd_crypt_hmac_init(raw, key, 0), VD_CRYPT_INVALID_LENGTH);
    EXPECT_EQ(vd_crypt_hmac_init(raw, nullptr, 32), VD_CRYPT_INVALID_ARGUMENT);
    ASSERT_EQ(vd_crypt_hmac_init(raw, key, sizeof key), VD_CRYPT_OK);
    vd_crypt_hmac_update(raw, "abc", 3);
    // With a null output the length going in does not matter; final reports 32 and keeps the MAC
    // open.
    length = 0;
    EXPECT_EQ(vd_crypt_hmac_final(raw, nullptr, &length), VD_CRYPT_OK);
    EXPECT_EQ(length, 32u);
    length = 31;
    EXPECT_EQ(vd_crypt_hmac_final(raw, out, &length), VD_CRYPT_INVALID_LENGTH);
    EXPECT_EQ(length, 32u);

    vd_crypt_hmac_ctx* copy = nullptr;
    ASSERT_EQ(vd_crypt_hmac_dup(raw, &copy), VD_CRYPT_OK);
    HmacPtr copyOwner(copy);
    // raw is both source and output slot. The refusal must leave it unchanged, because the lines
    // below go on using it while ctx owns the context.
    EXPECT_EQ(vd_crypt_hmac_dup(raw, &raw), VD_CRYPT_INVALID_ARGUMENT);
    uint8_t fromCopy[32];
    length = 32;
    EXPECT_EQ(vd_crypt_hmac_final(raw, out, &length), VD_CRYPT_OK);
    length = 32;
    EXPECT_EQ(vd_crypt_hmac_final(copy, fromCopy, &length), VD_CRYPT_OK);
    EXPECT_EQ(toHex(out, 32), toHex(fromCopy, 32));
    // A MAC of "abc" computed from scratch must match as well, which shows that the length query
    // and the two refused calls added nothing to the state.
    EXPECT_EQ(toHex(out, 32), toHex(hmac(handle.get(), VD_CRYPT_STREEBOG_256, Bytes(key, key + 32), Bytes{'a', 'b', 'c'})));
    // Finished: not started until the next init.
    length = 32;
    EXPECT_EQ(vd_crypt_hmac_final(raw, out, &length), VD_CRYPT_NOT_INITIALIZED);
}

// KDFs.
Bytes kdfData(const Vector& v)
{
    // Builds the input shared by both KDFs: label, one zero byte as separator, then seed. A label
    // "l" and a seed "s" give the bytes 'l', 0, 's'.
    Bytes data = v.bytes("label");
    data.push_back(0);
    const Bytes seed = v.bytes("seed");
    data.insert(data.end(), seed.begin(), seed.end());
    return data;
}

// Checks both KDFs against the published outputs, then uses the tree examples to tell apart two
// lengths: the total a derivation is defined for and the part of it that is handed out.
TEST(Kdf, PublishedExamples)
{
    HandlePtr handle = makeHandle(nullptr);
    for (const Vector& v : loadVectors("hmac_kdf.txt", "kdf-256")) {
        const Bytes key = v.bytes("key");
        const Bytes data = kdfData(v);
        Bytes out(32);
        ASSERT_EQ(vd_crypt_kdf_256(handle.get(), key.data(), key.size(), data.data(), data.size(), out.data(), 32),
                  VD_CRYPT_OK);
        EXPECT_EQ(toHex(out), v.text("output"));
    }
    for (const Vector& v : loadVectors("hmac_kdf.txt", "kdf-tree-256")) {
        const Bytes key = v.bytes("key");
        const Bytes data = kdfData(v);
        // The width of the block counter in bytes, stored in the vector as a single byte.
        const unsigned r = v.bytes("r")[0];
        const Bytes expected = v.bytes("output");
        Bytes out(expected.size());
        ASSERT_EQ(vd_crypt_kdf_tree(handle.get(), key.data(), key.size(), data.data(), data.size(), r,
                                    expected.size(), 0, out.size(), out.data()),
                  VD_CRYPT_OK);
        EXPECT_EQ(toHex(out), toHex(expected));
        // A window of the output is the same bytes of the full derivation.
        Bytes window(10);
        ASSERT_EQ(vd_crypt_kdf_tree(handle.get(), key.data(), key.size(), data.data(), data.size(), r,
                                    expected.size(), 40, 10, window.data()),
                  VD_CRYPT_OK);
        EXPECT_EQ(toHex(window), toHex(expected.data() + 40, 10));
        // ... and not the output of a derivation defined for 10 bytes.
        Bytes shortOutput(10);
        ASSERT_EQ(vd_crypt_kdf_tree(handle.get(), key.data(), key.size(), data.data(), data.size(), r, 10, 0, 10,
                                    shortOutput.data()),
                  VD_CRYPT_OK);
        EXPECT_NE(toHex(shortOutput), toHex(expected.data(), 10));
    }
}

// Rebuilds part of a derivation from single HMAC calls, with a two-byte counter and a total length
// that needs two bytes, and starts the output beyond the first blocks.
TEST(Kdf, LongerCounterMatchesHmacDefinition)
{
    HandlePtr handle = makeHandle(nullptr);
    const Bytes key(32, 0x42);
    const Bytes data = {'l', 0, 's'};
    Bytes out(40);
    // R = 2, L = 300 bytes: bytes 64..103 are K(3) from byte 0 and K(4) up to byte 7.
    ASSERT_EQ(vd_crypt_kdf_tree(handle.get(), key.data(), key.size(), data.data(), data.size(), 2, 300, 64, 40,
                                out.data()),
              VD_CRYPT_OK);
    Bytes expected;
    // Blocks are 32 bytes and counted from 1, so offset 64 skips K(1) and K(2) and the output
    // begins with K(3).
    for (uint8_t i : {3, 4}) {
        // The counter comes first, as two bytes with the high one leading: 0, 3 and then 0, 4.
        Bytes input = {0, i};
        input.insert(input.end(), data.begin(), data.end());
        // The total length closes the input in bits, high byte first: 300 * 8 = 2400 = 0x0960.
        input.push_back(0x09); // 2400 bits
        input.push_back(0x60);
        const Bytes block = hmac(handle.get(), VD_CRYPT_STREEBOG_256, key, input);
        expected.insert(expected.end(), block.begin(), block.end());
    }
    // The two blocks give 64 bytes, of which the request covers the first 40: 32 from K(3) and 8
    // from K(4).
    EXPECT_EQ(toHex(out), toHex(expected.data(), 40));
}

// A derivation that cannot finish hands out no part of a key: with each of
// its allocations failed in turn, the output that held stale bytes is
// zeroed and nothing stays allocated.
TEST(Kdf, AFailedDerivationLeavesNoOutput)
{
    const vd_crypt_callbacks callbacks{ScriptedRandom::fill, nullptr, AllocationCounter::allocate,
                                       AllocationCounter::release};
    const Bytes key(32, 0x42);
    const Bytes data = {'l', 0, 's'};
    AllocationCounter::reset();
    vd_crypt_ctx* raw = nullptr;
    ASSERT_EQ(vd_crypt_new(&callbacks, &raw), VD_CRYPT_OK);
    HandlePtr handle(raw);
    // Counting from here leaves out what creating the handle allocated, so the difference belongs
    // to one derivation alone.
    const long before = AllocationCounter::allocations();
    Bytes out(64, 0xee);
    ASSERT_EQ(vd_crypt_kdf_tree(handle.get(), key.data(), key.size(), data.data(), data.size(), 1, 64, 0, 64,
                                out.data()),
              VD_CRYPT_OK);
    const long during = AllocationCounter::allocations() - before;
    // Without this a derivation that allocates nothing would skip the loop and pass unchecked.
    ASSERT_GT(during, 0);

    for (long failing = 0; failing < during; ++failing) {
        // Restarts the counts and picks the allocation to fail, numbered from 0. The handle's own
        // memory dates from before the restart, so the balance checked below covers just this
        // derivation.
        AllocationCounter::reset(failing);
        // Non-zero filler, so that zeros found afterwards must have been written by the failing
        // call.
        std::fill(out.begin(), out.end(), 0xee);
        EXPECT_EQ(vd_crypt_kdf_tree(handle.get(), key.data(), key.size(), data.data(), data.size(), 1, 64, 0, 64,
                                    out.data()),
                  VD_CRYPT_NO_MEMORY)
            << "allocation " << failing;
        EXPECT_EQ(out, Bytes(64, 0)) << "allocation " << failing;
        EXPECT_EQ(AllocationCounter::releases(), AllocationCounter::allocations()) << "allocation " << failing;
    }
    // Lifts the scripted failure before the handle is released and other tests run.
    AllocationCounter::reset();
}

// Probes the edges of each argument, mostly as pairs in which one value is just accepted and its
// neighbour refused.
TEST(Kdf, ArgumentChecks)
{
    HandlePtr handle = makeHandle(nullptr);
    const uint8_t key[32] = {};
    const uint8_t data[4] = {1, 0, 2, 3};
    uint8_t out[64];
    vd_crypt_ctx* h = handle.get();
    // Counter widths of 5 and 0 bytes are both refused.
    EXPECT_EQ(vd_crypt_kdf_tree(h, key, 32, data, 4, 5, 64, 0, 64, out), VD_CRYPT_INVALID_ARGUMENT);
    EXPECT_EQ(vd_crypt_kdf_tree(h, key, 32, data, 4, 0, 64, 0, 64, out), VD_CRYPT_INVALID_ARGUMENT);
    // A one-byte counter reaches 255 blocks of 32 bytes, which is 8160 bytes; byte 8161 would need
    // block 256. The next call reads the very last byte, at offset 8159.
    EXPECT_EQ(vd_crypt_kdf_tree(h, key, 32, data, 4, 1, 8161, 0, 1, out), VD_CRYPT_INVALID_LENGTH);
    EXPECT_EQ(vd_crypt_kdf_tree(h, key, 32, data, 4, 1, 8160, 8159, 1, out), VD_CRYPT_OK);
    // The window must lie inside the total: 60 + 5 is 65, one more than 64.
    EXPECT_EQ(vd_crypt_kdf_tree(h, key, 32, data, 4, 1, 64, 60, 5, out), VD_CRYPT_INVALID_LENGTH);
    // An offset beyond the end is refused even when no bytes are asked for.
    EXPECT_EQ(vd_crypt_kdf_tree(h, key, 32, data, 4, 1, 64, 65, 0, out), VD_CRYPT_INVALID_LENGTH);
    EXPECT_EQ(vd_crypt_kdf_tree(h, key, 0, data, 4, 1, 64, 0, 64, out), VD_CRYPT_INVALID_LENGTH);
    EXPECT_EQ(vd_crypt_kdf_tree(h, key, 32, data, 0, 1, 64, 0, 64, out), VD_CRYPT_INVALID_LENGTH);
    EXPECT_EQ(vd_crypt_kdf_tree(h, nullptr, 32, data, 4, 1, 64, 0, 64, out), VD_CRYPT_INVALID_ARGUMENT);
    EXPECT_EQ(vd_crypt_kdf_tree(h, key, 32, data, 4, 1, 64, 0, 64, nullptr), VD_CRYPT_INVALID_ARGUMENT);
    EXPECT_EQ(vd_crypt_kdf_tree(nullptr, key, 32, data, 4, 1, 64, 0, 64, out), VD_CRYPT_INVALID_ARGUMENT);
    // A total of zero with nothing requested is valid and succeeds.
    EXPECT_EQ(vd_crypt_kdf_tree(h, key, 32, data, 4, 1, 0, 0, 0, out), VD_CRYPT_OK);
    // This KDF has one output size, so 31 bytes is an error and not a truncated key.
    EXPECT_EQ(vd_crypt_kdf_256(h, key, 32, data, 4, out, 31), VD_CRYPT_INVALID_LENGTH);
    EXPECT_EQ(vd_crypt_kdf_256(h, key, 32, data, 4, nullptr, 32), VD_CRYPT_INVALID_ARGUMENT);
}

} // namespace
