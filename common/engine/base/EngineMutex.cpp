/*
 * Wraps an OpenSSL read-write lock as a plain mutex by taking only its write side. Ownership of
 * the lock moves between objects, and whoever holds it last frees it. A null lock makes locking
 * and unlocking answer 0.
 */
#include "base/EngineMutex.h"

#include "base/XtengErrors.h"

namespace vdengine {

// Frees its own lock before taking the other's, so neither leaks. The self check matters: without
// it, release() would free the very lock about to be kept.
EngineMutex& EngineMutex::operator=(EngineMutex&& other) noexcept
{
    if (this != &other) {
        release();
        lock_ = other.lock_;
        other.lock_ = nullptr;
    }
    return *this;
}

int EngineMutex::lock()
{
    return lock_ != nullptr && CRYPTO_THREAD_write_lock(lock_) ? 1 : 0;
}

int EngineMutex::unlock()
{
    return lock_ != nullptr && CRYPTO_THREAD_unlock(lock_) ? 1 : 0;
}

// Freeing a null lock does nothing in OpenSSL, and the pointer is nulled afterwards, so repeated
// calls and the destructor are harmless. The lock must not be held or awaited at this point.
void EngineMutex::release()
{
    CRYPTO_THREAD_lock_free(lock_);
    lock_ = nullptr;
}

EngineMutex vd_eng_mtx_init()
{
    CRYPTO_RWLOCK* lock = CRYPTO_THREAD_lock_new();
    if (lock == nullptr)
        XTENG_RAISE(ERR_R_MALLOC_FAILURE);
    return EngineMutex(lock);
}

} // namespace vdengine
