/*
 * Produces masking bytes by encrypting a running counter, and replaces key and counter at the end
 * of each request. Instantiation and reseeding both condense 48 seed bytes with vd_crypt_drbg_df
 * and mix the result in through vd_crypt_drbg_update. Callers of one handle share this state, so
 * vd_crypt_drbg_generate holds the mutex from the reseed check to the closing update; reseed takes
 * no lock and relies on that.
 */
#include "drbg.h"

#include "bytes.h"
#include "fork_watch.h"
#include "handle.h"
#include "kuznyechik_batch.h"

#include <cerrno>

namespace {

using namespace vdgost;
namespace kz = vdgost::kuznyechik;

constexpr size_t kBlock = kz::kBlockSize;

// Adds one to a big-endian number: the carry moves left only while a byte wraps to zero, so a tail
// of 00 FF becomes 01 00. All FF wraps to all zeros.
void increment(uint8_t v[kBlock])
{
    for (int i = int(kBlock) - 1; i >= 0; --i) {
        if (++v[i] != 0)
            break;
    }
}

// Key bytes and schedule change together here; encryption reads only the schedule.
void setKey(vd_crypt_drbg* drbg, const uint8_t key[32])
{
    std::memcpy(drbg->key, key, sizeof drbg->key);
    kz::setPlainEncryptKey(&drbg->schedule, drbg->key);
}

// SP 800-90A BCC: CBC-MAC with a zero start value.
void bcc(const kz::PlainKey* key, const uint8_t* data, size_t blocks, uint8_t out[kBlock])
{
    uint8_t chain[kBlock] = {};
    for (size_t b = 0; b < blocks; ++b) {
        for (size_t i = 0; i < kBlock; ++i)
            chain[i] ^= data[b * kBlock + i];
        kz::encryptPlain(key, chain, chain);
    }
    std::memcpy(out, chain, kBlock);
    wipe(chain, sizeof chain);
}

int reseed(vd_crypt_ctx* handle)
{
    vd_crypt_drbg* drbg = &handle->drbg;
    uint8_t seed[kVdCryptDrbgSeedSize];
    uint8_t* entropy = seed;
    uint8_t* additional = seed + kVdCryptDrbgEntropySize;
    bool gotEntropy = false;
    for (int attempt = 0; attempt < kVdCryptDrbgEntropyTries && !gotEntropy; ++attempt)
        gotEntropy = handle->rng(entropy, kVdCryptDrbgEntropySize) == 0;
    // A failing source must not stop the masking: fall back rather than fail.
    if (!gotEntropy)
        vd_crypt_fallback_random(entropy, kVdCryptDrbgEntropySize);
    vd_crypt_fallback_random(additional, kVdCryptDrbgAdditionalSize);
    uint8_t material[kVdCryptDrbgSeedSize];
    vd_crypt_drbg_df(seed, material);
    // Runs under the old key and counter, so the previous state still feeds the new one.
    vd_crypt_drbg_update(drbg, material);
    wipe(seed, sizeof seed);
    wipe(material, sizeof material);
    drbg->reseedCounter = 1;
    // Without this a forked child would reseed on every request.
    drbg->generation = processGeneration();
    return VD_CRYPT_OK;
}

} // namespace

void vd_crypt_drbg_df(const uint8_t input[48], uint8_t output[48])
{
    // IV block || S, where S = L || N || input || 80 || zero padding.
    constexpr size_t kBlocks = 5;
    // One IV block plus 4 + 4 + 48 + 1 = 57 bytes padded to 64 makes five blocks, 80 bytes in all.
    uint8_t buffer[kBlocks * kBlock] = {};
    uint8_t* s = buffer + kBlock;
    storeBe32(s, kVdCryptDrbgSeedSize);
    storeBe32(s + 4, kVdCryptDrbgSeedSize);
    std::memcpy(s + 8, input, kVdCryptDrbgSeedSize);
    s[8 + kVdCryptDrbgSeedSize] = 0x80;

    uint8_t fixedKey[32];
    for (int i = 0; i < 32; ++i)
        fixedKey[i] = uint8_t(i);
    kz::PlainKey key;
    kz::setPlainEncryptKey(&key, fixedKey);
    uint8_t temp[kVdCryptDrbgSeedSize];
    for (uint32_t i = 0; i < 3; ++i) {
        // Only the IV block's first four bytes change between passes, which makes the three
        // chained outputs differ.
        storeBe32(buffer, i);
        bcc(&key, buffer, kBlocks, temp + kBlock * i);
    }
    // The 48 bytes split into a 32-byte key and a 16-byte start block, which is then encrypted
    // three times in a chain to give the output.
    kz::setPlainEncryptKey(&key, temp);
    const uint8_t* x = temp + 32;
    for (int i = 0; i < 3; ++i) {
        kz::encryptPlain(&key, x, output + kBlock * i);
        x = output + kBlock * i;
    }
    wipe(buffer, sizeof buffer);
    wipe(temp, sizeof temp);
    wipeObject(key);
}

void vd_crypt_drbg_update(vd_crypt_drbg* drbg, const uint8_t* provided)
{
    uint8_t temp[kVdCryptDrbgSeedSize];
    for (int i = 0; i < 3; ++i) {
        increment(drbg->v);
        kz::encryptPlain(&drbg->schedule, drbg->v, temp + kBlock * i);
    }
    if (provided != nullptr) {
        for (size_t i = 0; i < sizeof temp; ++i)
            temp[i] ^= provided[i];
    }
    // The first 32 bytes become the key and the last 16 the counter. This must follow the loop,
    // which still needs the old schedule and counter.
    std::memcpy(drbg->v, temp + 32, sizeof drbg->v);
    setKey(drbg, temp);
    wipe(temp, sizeof temp);
}

int vd_crypt_drbg_instantiate(const uint8_t* entropy, size_t entropy_length, const uint8_t* nonce,
                              size_t nonce_length, const uint8_t* personalisation,
                              size_t personalisation_length, vd_crypt_drbg* drbg)
{
    if (entropy_length + nonce_length + personalisation_length != kVdCryptDrbgSeedSize)
        return VD_CRYPT_INVALID_ARGUMENT;
    // Clears the mutex too, so it has to come before pthread_mutex_init. A failed call leaves no
    // mutex to destroy.
    wipeObject(*drbg);
    uint8_t seed[kVdCryptDrbgSeedSize];
    std::memcpy(seed, entropy, entropy_length);
    std::memcpy(seed + entropy_length, nonce, nonce_length);
    std::memcpy(seed + entropy_length + nonce_length, personalisation, personalisation_length);
    uint8_t material[kVdCryptDrbgSeedSize];
    vd_crypt_drbg_df(seed, material);
    const uint8_t zeroKey[32] = {};
    // vd_crypt_drbg_update encrypts with the schedule, so one must be set first.
    setKey(drbg, zeroKey);
    vd_crypt_drbg_update(drbg, material);
    wipe(seed, sizeof seed);
    wipe(material, sizeof material);
    drbg->reseedCounter = 1;
    // Without the fork handler a child would repeat its parent's masks.
    if (!watchForks()) {
        wipeObject(*drbg);
        return VD_CRYPT_NO_MEMORY;
    }
    drbg->generation = processGeneration();
    const int error = pthread_mutex_init(&drbg->mutex, nullptr);
    if (error != 0) {
        wipeObject(*drbg);
        return error == ENOMEM ? VD_CRYPT_NO_MEMORY : VD_CRYPT_INTERNAL;
    }
    return VD_CRYPT_OK;
}

// A 100-byte request takes one four-block pass (64), two single blocks (32) and 4 bytes of a last
// block. A zero length writes nothing but still advances the state and counts as a request.
int vd_crypt_drbg_generate(vd_crypt_ctx* handle, uint8_t* output, size_t length)
{
    vd_crypt_drbg* drbg = &handle->drbg;
    if (pthread_mutex_lock(&drbg->mutex) != 0)
        return VD_CRYPT_INTERNAL;
    // A forked child holds its parent's state: both would draw one stream.
    if (drbg->reseedCounter > kVdCryptDrbgReseedInterval || drbg->generation != processGeneration())
        reseed(handle);
    // Four counter blocks at a time: they are independent, and the lanes
    // share the cold table's misses.
    while (length >= kz::kLanes * kBlock) {
        uint8_t counters[kz::kLanes * kBlock];
        for (size_t lane = 0; lane < kz::kLanes; ++lane) {
            increment(drbg->v);
            std::memcpy(counters + kBlock * lane, drbg->v, kBlock);
        }
        kz::encryptPlain4(&drbg->schedule, counters, output);
        wipe(counters, sizeof counters);
        output += sizeof counters;
        length -= sizeof counters;
    }
    while (length >= kBlock) {
        increment(drbg->v);
        kz::encryptPlain(&drbg->schedule, drbg->v, output);
        output += kBlock;
        length -= kBlock;
    }
    if (length > 0) {
        uint8_t last[kBlock];
        increment(drbg->v);
        kz::encryptPlain(&drbg->schedule, drbg->v, last);
        std::memcpy(output, last, length);
        wipe(last, sizeof last);
    }
    // Replaces key and counter, so the bytes just returned cannot be recomputed from the state
    // left behind.
    vd_crypt_drbg_update(drbg, nullptr);
    // Seeding sets this to 1, so 10000 requests pass before the next one finds 10001 and reseeds.
    ++drbg->reseedCounter;
    pthread_mutex_unlock(&drbg->mutex);
    return VD_CRYPT_OK;
}

// Call only after a successful instantiation and once no thread can still be generating.
void vd_crypt_drbg_uninstantiate(vd_crypt_drbg* drbg)
{
    pthread_mutex_destroy(&drbg->mutex);
}
