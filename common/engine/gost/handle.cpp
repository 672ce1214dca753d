/*
 * Creates and destroys the library handle, which carries the caller's callbacks and a seeded
 * generator. A handle without a random callback is allowed, but has no generator, and signing and
 * key generation then refuse to run. Other objects are freed through the handle, so it has to go
 * last.
 */
#include "handle.h"

#include "bytes.h"

#include <cstdlib>

namespace {

constexpr uint8_t kPersonalisation[8] = {'v', 'd', '_', 'c', 'r', 'y', 'p', 't'};

int seedGenerator(vd_crypt_ctx* handle)
{
    uint8_t entropy[kVdCryptDrbgEntropySize];
    uint8_t nonce[kVdCryptDrbgNonceSize];
    int status = VD_CRYPT_RNG_ERROR;
    // The callback reports success with 0. On failure the preset error status stands and the
    // generator is not instantiated, while both buffers are still wiped.
    if (handle->rng(entropy, sizeof entropy) == 0) {
        vd_crypt_fallback_random(nonce, sizeof nonce);
        status = vd_crypt_drbg_instantiate(entropy, sizeof entropy, nonce, sizeof nonce, kPersonalisation,
                                           sizeof kPersonalisation, &handle->drbg);
    }
    vdgost::wipe(entropy, sizeof entropy);
    vdgost::wipe(nonce, sizeof nonce);
    return status;
}

void* processAllocate(size_t size)
{
    return std::malloc(size);
}

void processFree(void* p)
{
    std::free(p);
}

} // namespace

extern "C" {

int vd_crypt_new(const vd_crypt_callbacks* callbacks, vd_crypt_ctx** out)
{
    if (callbacks == nullptr || out == nullptr)
        return VD_CRYPT_INVALID_ARGUMENT;
    if (callbacks->rng == nullptr && callbacks->key_rng != nullptr)
        return VD_CRYPT_INVALID_ARGUMENT;
    // Both or neither: otherwise memory from one allocator would be handed to the other's free
    // function.
    if ((callbacks->alloc == nullptr) != (callbacks->free == nullptr))
        return VD_CRYPT_INVALID_ARGUMENT;
    const vd_crypt_alloc_fn alloc = callbacks->alloc != nullptr ? callbacks->alloc : processAllocate;
    const vd_crypt_free_fn release = callbacks->free != nullptr ? callbacks->free : processFree;

    void* memory = alloc(sizeof(vd_crypt_ctx));
    if (memory == nullptr)
        return VD_CRYPT_NO_MEMORY;
    std::memset(memory, 0, sizeof(vd_crypt_ctx));
    auto* handle = static_cast<vd_crypt_ctx*>(memory);
    handle->rng = callbacks->rng;
    handle->key_rng = callbacks->key_rng != nullptr ? callbacks->key_rng : callbacks->rng;
    handle->alloc = alloc;
    handle->free = release;
    if (handle->rng != nullptr) {
        const int status = seedGenerator(handle);
        if (status != VD_CRYPT_OK) {
            // The generator may hold seed material even after a failed start, so it is wiped
            // before the memory goes back to the allocator.
            vdgost::wipeObject(handle->drbg);
            release(handle);
            return status;
        }
        handle->hasDrbg = true;
    }
    handle->clmul = vdgost::detectCarrylessMultiply();
    *out = handle;
    return VD_CRYPT_OK;
}

void vd_crypt_free(vd_crypt_ctx* handle)
{
    if (handle == nullptr)
        return;
    // False for a handle made without a random callback, whose generator was never instantiated.
    if (handle->hasDrbg) {
        vd_crypt_drbg_uninstantiate(&handle->drbg);
        vdgost::wipeObject(handle->drbg);
    }
    const vd_crypt_free_fn release = handle->free;
    release(handle);
}

} // extern "C"
