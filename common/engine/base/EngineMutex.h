// The engine's mutex object over an OpenSSL lock. The empty mutex (no lock)
// means the thing it guards is not available; it can be neither locked nor
// unlocked.
#pragma once

#include <openssl/crypto.h>

namespace vdengine {

class EngineMutex {
public:
    EngineMutex() = default;
    EngineMutex(const EngineMutex&) = delete;
    EngineMutex& operator=(const EngineMutex&) = delete;
    EngineMutex(EngineMutex&& other) noexcept : lock_(other.lock_) { other.lock_ = nullptr; }
    EngineMutex& operator=(EngineMutex&& other) noexcept;
    ~EngineMutex() { release(); }

    bool empty() const { return lock_ == nullptr; }
    // 1 on success, 0 on failure (also for the empty mutex).
    int lock();
    int unlock();
    void release();

private:
    explicit EngineMutex(CRYPTO_RWLOCK* lock) : lock_(lock) {}
    friend EngineMutex vd_eng_mtx_init();

    CRYPTO_RWLOCK* lock_ = nullptr;
};

// A new mutex, or the empty one (with ERR_R_MALLOC_FAILURE raised).
EngineMutex vd_eng_mtx_init();

} // namespace vdengine
