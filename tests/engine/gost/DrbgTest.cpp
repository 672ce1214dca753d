// The masking generator against an independent model of CTR_DRBG with the
// block cipher derivation function, built on the straightforward Kuznyechik;
// the kernel's getrandom is scripted so that the fallback filler's bytes
// are known. Then what a fork and the host program's drand48 see of it.
#include "GostTestSupport.h"
#include "ReferenceKuznyechik.h"
#include "ScriptedKernelRandom.h"

#include "cipher_ctx.h"
#include "drbg.h"
#include "handle.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <thread>

namespace {

using namespace gosttest;
using reference::Block;

// Holds the random generator to a model that keeps a 32-byte key and a 16-byte counter block and
// repeats each seeding and request step by step. The fixture scripts the entropy callback and the
// kernel's random source, creates a handle, and feeds the same bytes to the model, so outputs can
// be compared exactly. Script first, then create or reseed: the bytes are drawn at that moment.
// The later tests cover threads, forked children, the fallback filler and the C library's drand48
// state.
class DrbgModel {
public:
    // The three parts must total 48 bytes, because derive writes that length into its header. Key
    // and counter start from zero, unlike in reseed, which mixes into the current state.
    void instantiate(const Bytes& entropy, const Bytes& nonce, const Bytes& personalisation)
    {
        Bytes seed = entropy;
        seed.insert(seed.end(), nonce.begin(), nonce.end());
        seed.insert(seed.end(), personalisation.begin(), personalisation.end());
        key_.assign(32, 0);
        v_.fill(0);
        update(derive(seed));
    }

    void reseed(const Bytes& entropy, const Bytes& additional)
    {
        Bytes seed = entropy;
        seed.insert(seed.end(), additional.begin(), additional.end());
        update(derive(seed));
    }

    // Encrypts successive counter values and cuts the last block to fit. 17 bytes use counters v+1
    // and v+2, and the closing update then takes v+3 to v+5.
    Bytes generate(size_t length)
    {
        const reference::Kuznyechik cipher(key_.data());
        Bytes out;
        while (out.size() < length) {
            increment();
            const Block b = cipher.encrypt(v_);
            out.insert(out.end(), b.begin(), b.begin() + std::min<size_t>(16, length - out.size()));
        }
        // Runs even for a request of zero bytes, so an empty request still changes the key and
        // counter.
        update({});
        return out;
    }

    // Lets a test adopt the library's current state instead of replaying thousands of requests.
    void setState(const uint8_t key[32], const uint8_t v[16])
    {
        key_.assign(key, key + 32);
        std::memcpy(v_.data(), v, 16);
    }
    const Bytes& key() const { return key_; }
    const Block& v() const { return v_; }

    // SP 800-90A Block_Cipher_df for 48 bytes in and out.
    static Bytes derive(const Bytes& input)
    {
        // Input length and output length, 48 each, as 32-bit numbers with the high byte first.
        Bytes s = {0, 0, 0, 48, 0, 0, 0, 48};
        s.insert(s.end(), input.begin(), input.end());
        s.push_back(0x80);
        // 8 + 48 + 1 = 57 bytes are padded to 64, so each pass below chains five blocks: one for
        // the pass number and four of these.
        while (s.size() % 16 != 0)
            s.push_back(0);
        Bytes fixedKey(32);
        for (int i = 0; i < 32; ++i)
            fixedKey[i] = uint8_t(i);
        const reference::Kuznyechik k(fixedKey.data());
        Bytes temp;
        // Three passes that differ just in the number in their first block yield 48 bytes: 32 for
        // the second key and 16 for the block it encrypts repeatedly.
        for (uint8_t i = 0; i < 3; ++i) {
            Bytes data(16, 0);
            data[3] = i;
            data.insert(data.end(), s.begin(), s.end());
            Block chain{};
            for (size_t block = 0; block < data.size(); block += 16) {
                for (int j = 0; j < 16; ++j)
                    chain[j] ^= data[block + j];
                chain = k.encrypt(chain);
            }
            temp.insert(temp.end(), chain.begin(), chain.end());
        }
        const reference::Kuznyechik second(temp.data());
        Block x;
        std::memcpy(x.data(), temp.data() + 32, 16);
        Bytes out;
        for (int i = 0; i < 3; ++i) {
            // Each output block is the encryption of the one before it, so the starting block
            // itself is not given out.
            x = second.encrypt(x);
            out.insert(out.end(), x.begin(), x.end());
        }
        return out;
    }

private:
    void increment()
    {
        // Adds one to the counter as a big-endian number; the work is in the condition, which
        // moves left while a byte wraps to zero. An ending of 00 ff becomes 01 00, and sixteen ff
        // bytes become zeros.
        for (int i = 15; i >= 0 && ++v_[i] == 0; --i) {
        }
    }

    // Replaces the state with three fresh cipher blocks, XORed with the provided bytes: the first
    // 32 become the key, the last 16 the counter. At most 48 bytes may be provided, and an empty
    // input means no XOR.
    void update(const Bytes& provided)
    {
        const reference::Kuznyechik cipher(key_.data());
        Bytes temp;
        for (int i = 0; i < 3; ++i) {
            increment();
            const Block b = cipher.encrypt(v_);
            temp.insert(temp.end(), b.begin(), b.end());
        }
        for (size_t i = 0; i < provided.size(); ++i)
            temp[i] ^= provided[i];
        key_.assign(temp.begin(), temp.begin() + 32);
        std::memcpy(v_.data(), temp.data() + 32, 16);
    }

    Bytes key_ = Bytes(32, 0);
    Block v_{};
};

// What ScriptedRandom yields for its first bytes after reset(seed).
Bytes scriptedBytes(uint64_t seed, size_t skip, size_t length)
{
    std::mt19937_64 stream(seed);
    // One 64-bit draw stands for one byte, so skipping 32 draws gives the second 32-byte entropy
    // block.
    for (size_t i = 0; i < skip; ++i)
        stream();
    Bytes out(length);
    for (auto& b : out)
        b = uint8_t(stream());
    return out;
}

class Drbg : public ::testing::Test {
protected:
    // Gives the real kernel source back after each test, including one that an ASSERT cut short.
    void TearDown() override { ScriptedKernelRandom::passThrough(); }

    // A handle whose seeding the model repeats exactly.
    vd_crypt_ctx* predictableHandle(DrbgModel& model, long failFrom = -1)
    {
        constexpr uint64_t kEntropySeed = 99;
        constexpr uint64_t kNonceSeed = 1234;
        // Both sources must be scripted before newHandle, which draws the entropy and the nonce. A
        // failFrom of 1 lets this first entropy call succeed and fails those after it.
        ScriptedRandom::reset(kEntropySeed, failFrom);
        const Bytes nonce = ScriptedKernelRandom::stream(kNonceSeed, 8);
        ScriptedKernelRandom::script(kNonceSeed);
        vd_crypt_ctx* handle = newHandle();
        // 32 bytes of entropy, 8 of nonce and the 8-character string add up to the 48 that derive
        // expects. The caller has to free the returned handle.
        model.instantiate(scriptedBytes(kEntropySeed, 0, 32), nonce, Bytes{'v', 'd', '_', 'c', 'r', 'y', 'p', 't'});
        return handle;
    }

    static Bytes generate(vd_crypt_ctx* handle, size_t length)
    {
        // One spare byte with a known value shows whether the generator wrote past the end.
        Bytes out(length + 1, 0xee);
        EXPECT_EQ(vd_crypt_drbg_generate(handle, out.data(), length), VD_CRYPT_OK);
        EXPECT_EQ(out[length], 0xee) << "wrote past the request";
        out.resize(length);
        return out;
    }
};

TEST_F(Drbg, DerivationFunctionMatchesModel)
{
    Bytes input(48);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = uint8_t(3 * i + 1);
    uint8_t out[48];
    vd_crypt_drbg_df(input.data(), out);
    EXPECT_EQ(toHex(out, 48), toHex(DrbgModel::derive(input)));
}

// Compares the seeded state first and then a run of requests, so a seeding error shows up apart
// from an output error.
TEST_F(Drbg, SeedingAndRequestsMatchModel)
{
    DrbgModel model;
    vd_crypt_ctx* handle = predictableHandle(model);
    EXPECT_EQ(toHex(handle->drbg.key, 32), toHex(model.key()));
    EXPECT_EQ(toHex(handle->drbg.v, 16), toHex(model.v().data(), 16));
    EXPECT_EQ(handle->drbg.reseedCounter, 1u);
    // 17 bytes: two output blocks; then the counter values the update took.
    // 100, 544 and 576: four blocks at a time, then single ones.
    for (size_t length : {17, 16, 0, 1, 100, 32, 544, 576}) {
        EXPECT_EQ(toHex(generate(handle, length)), toHex(model.generate(length))) << length;
    }
    // Starts at 1 and rises by one for each of the eight requests, the empty one included.
    EXPECT_EQ(handle->drbg.reseedCounter, 9u);
    vd_crypt_free(handle);
}

TEST_F(Drbg, ReseedsOnTheRequestAfterTheTenThousandth)
{
    DrbgModel model;
    vd_crypt_ctx* handle = predictableHandle(model);
    // Makes 9999 requests, so the next one is number 10000.
    for (int request = 1; request < 10000; ++request)
        generate(handle, 4);
    EXPECT_EQ(ScriptedRandom::calls(), 1);
    // The model did not follow those requests, so it takes over the current state before the
    // comparison.
    model.setState(handle->drbg.key, handle->drbg.v);
    EXPECT_EQ(toHex(generate(handle, 16)), toHex(model.generate(16))) << "request 10000 does not reseed";
    EXPECT_EQ(ScriptedRandom::calls(), 1);

    constexpr uint64_t kFallbackSeed = 777;
    const Bytes additional = ScriptedKernelRandom::stream(kFallbackSeed, 16);
    ScriptedKernelRandom::script(kFallbackSeed);
    // Creation used the first 32 scripted bytes, so the reseed gets the following 32; the 99 must
    // match the fixture's entropy seed. With 16 bytes from the kernel the input is again 48.
    model.reseed(scriptedBytes(99, 32, 32), additional);
    EXPECT_EQ(toHex(generate(handle, 24)), toHex(model.generate(24))) << "request 10001 reseeds first";
    EXPECT_EQ(ScriptedRandom::calls(), 2);
    // Reseeding sets the counter back to 1, and the request that caused it makes it 2.
    EXPECT_EQ(handle->drbg.reseedCounter, 2u);
    vd_crypt_free(handle);
}

TEST_F(Drbg, FailingEntropyAfterCreationFallsBackAndSucceeds)
{
    DrbgModel model;
    vd_crypt_ctx* handle = predictableHandle(model, 1);
    for (int request = 1; request <= 10000; ++request)
        generate(handle, 1);
    model.setState(handle->drbg.key, handle->drbg.v);
    constexpr uint64_t kFallbackSeed = 4242;
    const Bytes fallback = ScriptedKernelRandom::stream(kFallbackSeed, 48);
    ScriptedKernelRandom::script(kFallbackSeed);
    // With the callback failing, one kernel stream supplies both parts in order: 32 bytes in place
    // of the entropy, then the 16 additional ones.
    model.reseed(Bytes(fallback.begin(), fallback.begin() + 32), Bytes(fallback.begin() + 32, fallback.end()));
    EXPECT_EQ(toHex(generate(handle, 16)), toHex(model.generate(16)));
    // One successful call at creation, then ten failed attempts before the generator turns to the
    // fallback.
    EXPECT_EQ(ScriptedRandom::calls(), 1 + 10);
    vd_crypt_free(handle);
}

TEST_F(Drbg, ConcurrentRequestsAreSerialised)
{
    DrbgModel model;
    vd_crypt_ctx* handle = predictableHandle(model);
    constexpr int kThreads = 4;
    constexpr int kRequests = 100;
    // Sized in advance, so each thread appends to its own element and needs no lock for its
    // results.
    std::vector<std::vector<Bytes>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRequests; ++i) {
                Bytes out(32);
                // A failed request is stored as an empty entry, which equals no 32-byte model
                // output and so fails the comparison.
                if (vd_crypt_drbg_generate(handle, out.data(), out.size()) != VD_CRYPT_OK)
                    out.clear();
                results[t].push_back(out);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // Requests of one length: any lock order yields the model's outputs.
    std::vector<Bytes> got;
    for (const auto& r : results)
        got.insert(got.end(), r.begin(), r.end());
    std::vector<Bytes> expected;
    for (int i = 0; i < kThreads * kRequests; ++i)
        expected.push_back(model.generate(32));
    // The order in which threads got their turn is unknown, so both lists are sorted and compared
    // as collections.
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
    vd_crypt_free(handle);
}

// 32 + 8 + 7 is 47 bytes and refused; one byte more makes 48 and is accepted.
TEST_F(Drbg, InstantiateNeedsFortyEightBytesOfInput)
{
    vd_crypt_drbg drbg;
    const uint8_t input[48] = {};
    EXPECT_EQ(vd_crypt_drbg_instantiate(input, 32, input, 8, input, 7, &drbg), VD_CRYPT_INVALID_ARGUMENT);
    ASSERT_EQ(vd_crypt_drbg_instantiate(input, 32, input, 8, input, 8, &drbg), VD_CRYPT_OK);
    vd_crypt_drbg_uninstantiate(&drbg);
}

// Draws of one generator in this process and in two children forked after
// it was seeded and a cipher context had drawn its reserve of masks.
struct ForkedDraws {
    Bytes generated;
    Bytes maskedKey; // the key state a second key setting leaves
};

ForkedDraws drawAfterFork(vd_crypt_ctx* handle, vd_crypt_cipher_ctx* cipher)
{
    static const uint8_t kKey[32] = {7};
    // The mask state is copied raw. Since the key is the same in each process, a difference in it
    // comes from the masks. A failed call yields empty results, which the test rejects.
    ForkedDraws draws{Bytes(32), Bytes(cipher->ops->keyStateSize)};
    if (vd_crypt_drbg_generate(handle, draws.generated.data(), draws.generated.size()) != VD_CRYPT_OK ||
        vd_crypt_cipher_set_key(cipher, kKey) != VD_CRYPT_OK)
        draws = {};
    else
        std::memcpy(draws.maskedKey.data(), cipher->keyState, draws.maskedKey.size());
    return draws;
}

ForkedDraws drawInChild(vd_crypt_ctx* handle, vd_crypt_cipher_ctx* cipher)
{
    int channel[2];
    if (pipe(channel) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        const ForkedDraws draws = drawAfterFork(handle, cipher);
        Bytes message = draws.generated;
        message.insert(message.end(), draws.maskedKey.begin(), draws.maskedKey.end());
        const bool written = write(channel[1], message.data(), message.size()) == ssize_t(message.size());
        // Ends the child without running exit handlers or flushing buffers inherited from the test
        // program.
        _exit(written ? 0 : 1);
    }
    // The parent must drop its write end, or a child that dies early would leave read waiting for
    // ever.
    close(channel[1]);
    ForkedDraws draws{Bytes(32), Bytes(cipher->ops->keyStateSize)};
    Bytes message(draws.generated.size() + draws.maskedKey.size());
    size_t got = 0;
    // A pipe may deliver the message in pieces, so reading goes on until it is complete, closed or
    // failed.
    while (child > 0 && got < message.size()) {
        const ssize_t n = read(channel[0], message.data() + got, message.size() - got);
        if (n <= 0)
            break;
        got += size_t(n);
    }
    close(channel[0]);
    int status = 0;
    // waitpid also reaps the child; a non-zero status covers both a failed write and death by a
    // signal.
    if (child < 0 || waitpid(child, &status, 0) != child || status != 0 || got != message.size())
        return {};
    std::copy_n(message.begin(), draws.generated.size(), draws.generated.begin());
    std::copy(message.begin() + draws.generated.size(), message.end(), draws.maskedKey.begin());
    return draws;
}

TEST_F(Drbg, AForkedChildDrawsNeitherItsParentsStreamNorItsSiblings)
{
    ScriptedRandom::reset(5);
    HandlePtr handle = makeHandle();
    ASSERT_NE(handle, nullptr);
    vd_crypt_cipher_ctx* cipher = nullptr;
    ASSERT_EQ(vd_crypt_cipher_new(handle.get(), VD_CRYPT_MAGMA, &cipher), VD_CRYPT_OK);
    static const uint8_t kFirstKey[32] = {1};
    // The context now holds masks for seven more key settings.
    ASSERT_EQ(vd_crypt_cipher_set_key(cipher, kFirstKey), VD_CRYPT_OK);

    // Both children reseed from the same scripted source: what sets them
    // apart must come from the kernel.
    const ForkedDraws first = drawInChild(handle.get(), cipher);
    const ForkedDraws second = drawInChild(handle.get(), cipher);
    // The parent draws last, so both children start from the same inherited state.
    const ForkedDraws parent = drawAfterFork(handle.get(), cipher);
    ASSERT_FALSE(first.generated.empty());
    ASSERT_FALSE(second.generated.empty());
    ASSERT_FALSE(parent.generated.empty());
    // A set drops duplicates, so a size of 3 means that the three draws differ pairwise.
    EXPECT_EQ(std::set<Bytes>({first.generated, second.generated, parent.generated}).size(), 3u);
    EXPECT_EQ(std::set<Bytes>({first.maskedKey, second.maskedKey, parent.maskedKey}).size(), 3u);
    vd_crypt_cipher_free(cipher);
}

// Seven bytes is not a multiple of a machine word. The first round compares with an empty buffer
// and so counts as a change; the other 19 need fresh bytes.
TEST(FallbackRandom, FillsOddLengthsCompletely)
{
    Bytes buffer(7, 0);
    Bytes previous;
    int changed = 0;
    for (int i = 0; i < 20; ++i) {
        vd_crypt_fallback_random(buffer.data(), buffer.size());
        changed += buffer != previous;
        previous = buffer;
    }
    EXPECT_EQ(changed, 20);
}

TEST(FallbackRandom, WithoutTheKernelsGeneratorStillDiffersFromCallToCall)
{
    // ENOSYS is what a kernel without getrandom reports, so the filler has to find its bytes
    // elsewhere.
    ScriptedKernelRandom::fail(ENOSYS);
    std::set<Bytes> seen;
    for (int i = 0; i < 20; ++i) {
        Bytes buffer(13, 0);
        vd_crypt_fallback_random(buffer.data(), buffer.size());
        seen.insert(buffer);
    }
    // Shows that the filler did try the kernel first; the count is read before the script is
    // lifted.
    EXPECT_GT(ScriptedKernelRandom::calls(), 0);
    // Restored by hand, because this test does not use the fixture with the TearDown.
    ScriptedKernelRandom::passThrough();
    EXPECT_EQ(seen.size(), 20u);
}

// The host program's own drand48 sequence is the host's: seeding a
// generator, reseeding it and the filler leave it where it was.
TEST(FallbackRandom, LeavesTheHostsDrand48Alone)
{
    srand48(2024);
    double expected[4];
    for (double& value : expected)
        value = drand48();

    srand48(2024);
    // The entropy callback fails after the first call, so the later reseed goes through the
    // fallback filler as well.
    ScriptedRandom::reset(3, 1);
    HandlePtr handle = makeHandle();
    ASSERT_NE(handle, nullptr);
    uint8_t bytes[24];
    // 10002 requests, enough to pass the reseed on request 10001.
    for (int request = 0; request <= 10001; ++request)
        ASSERT_EQ(vd_crypt_drbg_generate(handle.get(), bytes, 1), VD_CRYPT_OK);
    vd_crypt_fallback_random(bytes, sizeof bytes);
    // drand48 is deterministic for a given seed, so a single extra draw or reseeding in between
    // would shift these values; exact comparison is right here.
    for (double value : expected)
        EXPECT_EQ(drand48(), value);
}

} // namespace
