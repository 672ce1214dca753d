// The handle: callbacks, allocation, status codes and the conventions all
// objects share.
#include "GostTestSupport.h"

#include "cipher_ctx.h"
#include "handle.h"
#include "vd_crypt_digest.h"

#include <gtest/gtest.h>

namespace {

using namespace gosttest;

// Checks the life of a library handle from creation through use to release: which callback sets
// are accepted, which status a failure gives, and what is left in the caller's output pointer.
// Tests that count memory route the handle through AllocationCounter, whose counts are shared
// between tests, so they reset it first; ScriptedRandom is shared in the same way. makeEverything
// runs one fixed sequence of object creations, which the allocation test first measures and then
// repeats with a different allocation failing each time.
vd_crypt_callbacks countingCallbacks(vd_crypt_rng_fn rng = ScriptedRandom::fill)
{
    // The order is rng, key_rng, allocate, release. The null key_rng leaves the handle to use rng
    // for keys too.
    return {rng, nullptr, AllocationCounter::allocate, AllocationCounter::release};
}

TEST(StatusCodes, KeepTheirNumbers)
{
    // The engine maps these numbers to its own reasons.
    const std::pair<int, int> codes[] = {
        {VD_CRYPT_OK, 0},                  {VD_CRYPT_NOT_INITIALIZED, 1},   {VD_CRYPT_ALREADY_INITIALIZED, 2},
        {VD_CRYPT_INVALID_ARGUMENT, 3},    {VD_CRYPT_RNG_ERROR, 4},         {VD_CRYPT_BAD_ALG, 5},
        {VD_CRYPT_NO_MEMORY, 6},           {VD_CRYPT_INVALID_LENGTH, 7},    {VD_CRYPT_COMPUTATION_FAILED, 8},
        {VD_CRYPT_UNSUPPORTED_ALG, 9},     {VD_CRYPT_INVALID_KEY, 10},      {VD_CRYPT_INVALID_SIGNATURE, 11},
        {VD_CRYPT_INVALID_PARAMSET, 12},   {VD_CRYPT_NOT_PADDED, 13},       {VD_CRYPT_UNSUPPORTED_MODE, 14},
        {VD_CRYPT_OVERLAPPED_DATA, 15},    {VD_CRYPT_RNG_NOT_INITIALIZED, 16}, {VD_CRYPT_INTERNAL, 17},
    };
    for (const auto& [code, number] : codes)
        EXPECT_EQ(code, number);
}

TEST(HandleCreation, RejectsInconsistentCallbacks)
{
    AllocationCounter::reset();
    vd_crypt_ctx* handle = nullptr;
    // Allocation and release must be given together or both left null.
    vd_crypt_callbacks onlyAlloc{ScriptedRandom::fill, nullptr, AllocationCounter::allocate, nullptr};
    vd_crypt_callbacks onlyFree{ScriptedRandom::fill, nullptr, nullptr, AllocationCounter::release};
    // A key source without a general one is refused; the reverse is accepted and falls back to
    // rng.
    vd_crypt_callbacks keyRngWithoutRng{nullptr, ScriptedRandom::fill, nullptr, nullptr};
    EXPECT_EQ(vd_crypt_new(&onlyAlloc, &handle), VD_CRYPT_INVALID_ARGUMENT);
    EXPECT_EQ(vd_crypt_new(&onlyFree, &handle), VD_CRYPT_INVALID_ARGUMENT);
    EXPECT_EQ(vd_crypt_new(&keyRngWithoutRng, &handle), VD_CRYPT_INVALID_ARGUMENT);
    EXPECT_EQ(vd_crypt_new(nullptr, &handle), VD_CRYPT_INVALID_ARGUMENT);
    const vd_crypt_callbacks good = countingCallbacks();
    EXPECT_EQ(vd_crypt_new(&good, nullptr), VD_CRYPT_INVALID_ARGUMENT);
    EXPECT_EQ(handle, nullptr);
    // The refusals come before any memory is requested through the counting allocator.
    EXPECT_EQ(AllocationCounter::allocations(), 0);
    vd_crypt_free(nullptr);
}

TEST(HandleCreation, FailingRandomSourceGivesRngErrorAndFreesTheHandle)
{
    AllocationCounter::reset();
    const vd_crypt_callbacks callbacks = countingCallbacks(ScriptedRandom::alwaysFail);
    // A non-null marker that is never dereferenced: it tells an output pointer left alone from one
    // that was set to null.
    vd_crypt_ctx* handle = reinterpret_cast<vd_crypt_ctx*>(0x1);
    EXPECT_EQ(vd_crypt_new(&callbacks, &handle), VD_CRYPT_RNG_ERROR);
    EXPECT_EQ(handle, reinterpret_cast<vd_crypt_ctx*>(0x1));
    // The handle was already allocated when seeding failed, and vd_crypt_new itself gave it back,
    // so the caller has nothing to free.
    EXPECT_EQ(AllocationCounter::allocations(), 1);
    EXPECT_EQ(AllocationCounter::releases(), 1);
}

TEST(HandleCreation, AllocationFailureGivesNoMemory)
{
    // The argument is how many allocations succeed before one fails. With 0, the handle itself
    // cannot be allocated.
    AllocationCounter::reset(0);
    const vd_crypt_callbacks callbacks = countingCallbacks();
    vd_crypt_ctx* handle = nullptr;
    EXPECT_EQ(vd_crypt_new(&callbacks, &handle), VD_CRYPT_NO_MEMORY);
    EXPECT_EQ(handle, nullptr);
}

TEST(HandleCreation, KeyRandomSourceDefaultsToRng)
{
    vd_crypt_callbacks callbacks{ScriptedRandom::fill, nullptr, nullptr, nullptr};
    vd_crypt_ctx* handle = nullptr;
    ASSERT_EQ(vd_crypt_new(&callbacks, &handle), VD_CRYPT_OK);
    EXPECT_EQ(handle->key_rng, ScriptedRandom::fill);
    vd_crypt_free(handle);
    // Creation still succeeds with a key source that always fails, so seeding draws from rng and
    // not from key_rng.
    callbacks.key_rng = ScriptedRandom::alwaysFail;
    ASSERT_EQ(vd_crypt_new(&callbacks, &handle), VD_CRYPT_OK);
    EXPECT_EQ(handle->key_rng, ScriptedRandom::alwaysFail);
    vd_crypt_free(handle);
}

TEST(HandleCreation, SeedsTheGeneratorWithOneEntropyRequest)
{
    // Without the reset, requests made by earlier tests would be counted as well.
    ScriptedRandom::reset();
    vd_crypt_ctx* handle = newHandle();
    EXPECT_EQ(ScriptedRandom::calls(), 1);
    EXPECT_TRUE(handle->hasDrbg);
    vd_crypt_free(handle);
}

TEST(HandleCreation, CarrylessMultiplyOnlyFromTheAarch64CapabilityWord)
{
    vd_crypt_ctx* handle = newHandle();
#if defined(__aarch64__)
    // The flag has to agree with the detection on whatever machine runs the test; neither value is
    // required.
    EXPECT_EQ(handle->clmul, vdgost::detectCarrylessMultiply());
#else
    EXPECT_FALSE(handle->clmul);
#endif
    vd_crypt_free(handle);
}

TEST(HandleWithoutRng, ServesDigestsButNoCiphers)
{
    vd_crypt_callbacks callbacks{};
    vd_crypt_ctx* handle = nullptr;
    ASSERT_EQ(vd_crypt_new(&callbacks, &handle), VD_CRYPT_OK);
    EXPECT_FALSE(handle->hasDrbg);
    vd_crypt_cipher_ctx* cipher = nullptr;
    EXPECT_EQ(vd_crypt_cipher_new(handle, VD_CRYPT_KUZNYECHIK, &cipher), VD_CRYPT_RNG_NOT_INITIALIZED);
    EXPECT_EQ(cipher, nullptr);
    vd_crypt_hmac_ctx* hmac = nullptr;
    ASSERT_EQ(vd_crypt_hmac_new(handle, VD_CRYPT_STREEBOG_256, &hmac), VD_CRYPT_OK);
    vd_crypt_hmac_free(hmac);
    uint8_t out[32];
    EXPECT_EQ(vd_crypt_kdf_256(handle, out, 1, out, 1, out, sizeof out), VD_CRYPT_OK);
    vd_crypt_free(handle);
}

// Each object kind made, copied and freed with the counting allocator; then
// every allocation of the same sequence failed in turn.
int makeEverything(vd_crypt_ctx* handle)
{
    int status = VD_CRYPT_OK;
    for (int type : {VD_CRYPT_GOSTR3411_94_CRYPTOPRO, VD_CRYPT_STREEBOG_512}) {
        vd_crypt_digest_ctx* digest = nullptr;
        vd_crypt_digest_ctx* digestCopy = nullptr;
        // The copy is tried only if the original was made, so status keeps the first failure. Both
        // pointers start null because the frees below run on either path.
        if ((status = vd_crypt_digest_new(handle, type, &digest)) == VD_CRYPT_OK)
            status = vd_crypt_digest_dup(digest, &digestCopy);
        // Releasing comes before the status check, so an early return leaks nothing.
        vd_crypt_digest_free(digestCopy);
        vd_crypt_digest_free(digest);
        if (status != VD_CRYPT_OK)
            return status;
        vd_crypt_hmac_ctx* hmac = nullptr;
        vd_crypt_hmac_ctx* hmacCopy = nullptr;
        if ((status = vd_crypt_hmac_new(handle, type, &hmac)) == VD_CRYPT_OK)
            status = vd_crypt_hmac_dup(hmac, &hmacCopy);
        vd_crypt_hmac_free(hmacCopy);
        vd_crypt_hmac_free(hmac);
        if (status != VD_CRYPT_OK)
            return status;
    }
    for (int type : {VD_CRYPT_GOST89_CRYPTOPRO_A, VD_CRYPT_MAGMA, VD_CRYPT_KUZNYECHIK}) {
        vd_crypt_cipher_ctx* cipher = nullptr;
        vd_crypt_cipher_ctx* cipherCopy = nullptr;
        if ((status = vd_crypt_cipher_new(handle, type, &cipher)) == VD_CRYPT_OK)
            status = vd_crypt_cipher_dup(cipher, &cipherCopy);
        vd_crypt_cipher_free(cipherCopy);
        vd_crypt_cipher_free(cipher);
        if (status != VD_CRYPT_OK)
            return status;
    }
    const uint8_t key[32] = {};
    uint8_t out[64];
    return vd_crypt_kdf_tree(handle, key, 32, key, 4, 1, 64, 0, 64, out);
}

TEST(Allocation, EveryAllocationIsReleased)
{
    AllocationCounter::reset();
    const vd_crypt_callbacks callbacks = countingCallbacks();
    vd_crypt_ctx* handle = nullptr;
    ASSERT_EQ(vd_crypt_new(&callbacks, &handle), VD_CRYPT_OK);
    ASSERT_EQ(makeEverything(handle), VD_CRYPT_OK);
    vd_crypt_free(handle);
    // This first pass measures the sequence, handle included. The loop below takes its bound from
    // it, so an object kind added to makeEverything is covered without changing the loop.
    const long total = AllocationCounter::allocations();
    // If the counting allocator were bypassed, both counts would be 0, the next check would hold
    // and the loop would not run.
    EXPECT_GT(total, 10);
    EXPECT_EQ(AllocationCounter::releases(), total);

    // failAt allocations succeed and the next one fails. It starts at 1 because the first
    // allocation is the handle's own. With a total of 12, failAt runs from 1 to 11 and fails the
    // 2nd to the 12th allocation.
    for (long failAt = 1; failAt < total; ++failAt) {
        AllocationCounter::reset(failAt);
        ASSERT_EQ(vd_crypt_new(&callbacks, &handle), VD_CRYPT_OK);
        EXPECT_EQ(makeEverything(handle), VD_CRYPT_NO_MEMORY) << "allocation " << failAt;
        vd_crypt_free(handle);
        // This balances only because a refused request is not counted as an allocation.
        EXPECT_EQ(AllocationCounter::releases(), AllocationCounter::allocations()) << "allocation " << failAt;
    }
}

TEST(CopyConvention, RefusesNullAndSelfAndLeavesTheDestination)
{
    vd_crypt_ctx* handle = newHandle();
    vd_crypt_cipher_ctx* cipher = nullptr;
    ASSERT_EQ(vd_crypt_cipher_new(handle, VD_CRYPT_MAGMA, &cipher), VD_CRYPT_OK);
    // A second variable with the same value, so the destination already holds the source object
    // when the copy is asked for.
    vd_crypt_cipher_ctx* self = cipher;
    EXPECT_EQ(vd_crypt_cipher_dup(cipher, &self), VD_CRYPT_INVALID_ARGUMENT);
    EXPECT_EQ(self, cipher);
    vd_crypt_cipher_ctx* other = nullptr;
    EXPECT_EQ(vd_crypt_cipher_dup(nullptr, &other), VD_CRYPT_INVALID_ARGUMENT);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(vd_crypt_cipher_dup(cipher, nullptr), VD_CRYPT_INVALID_ARGUMENT);
    vd_crypt_cipher_free(cipher);
    vd_crypt_cipher_free(nullptr);
    vd_crypt_free(handle);
}

} // namespace
