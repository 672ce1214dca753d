/*
 * Keeps one process-wide library handle and creates it lazily. Start makes the mutex that creation
 * needs, the getter then builds the handle on first demand and publishes it through an atomic
 * flag, and stop frees both. Once the flag is set, callers get the handle without locking. The
 * library is given OpenSSL's random generator and heap through the callbacks.
 */
#include "base/CryptHandle.h"

#include "base/EngineMutex.h"
#include "base/XtengErrors.h"

#include <openssl/rand.h>

#include <atomic>
#include <climits>

namespace {

// Empty before start and after stop. Locking it fails then, so no handle can be created outside
// that span.
vdengine::EngineMutex engineMutex;
// True only once handle holds a finished object. The release store pairs with the acquire loads,
// so a thread that sees true also sees the handle written before it.
std::atomic<bool> ready{false};
vd_crypt_ctx* handle = nullptr;

// Returns 0 on success and 1 on failure, the reverse of OpenSSL's convention. A length of 0
// succeeds without asking for any bytes.
int randomBytes(unsigned char* buffer, size_t length)
{
    while (length > 0) {
        // RAND_bytes takes an int, so long requests are split. With a 32-bit int, 3000000000 bytes
        // become one chunk of 2147483647 and one of 852516353.
        const int chunk = length > INT_MAX ? INT_MAX : static_cast<int>(length);
        // RAND_bytes can report failure as 0 or as -1, so anything but 1 ends the request. Chunks
        // already written stay in the buffer.
        if (RAND_bytes(buffer, chunk) != 1)
            return 1;
        buffer += chunk;
        length -= static_cast<size_t>(chunk);
    }
    return 0;
}

void* allocate(size_t size)
{
    return CRYPTO_malloc(size, OPENSSL_FILE, OPENSSL_LINE);
}

void release(void* p)
{
    CRYPTO_free(p, OPENSSL_FILE, OPENSSL_LINE);
}

} // namespace

int vd_eng_crypt_start()
{
    engineMutex = vdengine::vd_eng_mtx_init();
    if (engineMutex.empty())
        return 0;
    ready.store(false, std::memory_order_release);
    return 1;
}

// Takes no lock, so no other thread may be fetching or using the handle. A later start makes a new
// mutex, and the next request then creates a new handle.
void vd_eng_crypt_stop()
{
    if (handle != nullptr) {
        vd_crypt_free(handle);
        handle = nullptr;
    }
    ready.store(false, std::memory_order_release);
    engineMutex.release();
}

// Double-checked creation: a fast path without the lock, then a second look under it. The caller
// borrows the pointer, must not free it, and may not use it after stop.
vd_crypt_ctx* vd_eng_get0_crypt()
{
    if (ready.load(std::memory_order_acquire))
        return handle;
    if (!engineMutex.lock())
        return nullptr;
    // Another thread may have created the handle while this one waited for the lock; without this
    // second check a second one would be made and the first lost.
    if (!ready.load(std::memory_order_acquire)) {
        const vd_crypt_callbacks callbacks{randomBytes, nullptr, allocate, release};
        vd_crypt_ctx* created = nullptr;
        const int status = vd_crypt_new(&callbacks, &created);
        if (status != VD_CRYPT_OK) {
            // The flag stays false after a failure, so the next call tries again instead of
            // remembering the error.
            handle = nullptr;
            XTENG_RAISE_STATUS(status);
        } else {
            handle = created;
            // Must follow the assignment of handle: set earlier, it would let the fast path return
            // null or a stale pointer.
            ready.store(true, std::memory_order_release);
        }
    }
    vd_crypt_ctx* result = handle;
    if (!engineMutex.unlock())
        return nullptr;
    return result;
}
