#include "drbg.h"

#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

bool kernelRandom(uint8_t* buffer, size_t length)
{
    while (length > 0) {
        const ssize_t got = getrandom(buffer, length, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        buffer += got;
        length -= size_t(got);
    }
    return true;
}

uint64_t splitmix(uint64_t& state)
{
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Where the kernel refuses getrandom (a seccomp filter): distinct per
// process and per call, though not secret. The filler was never a source
// of secrets; the masking stays unique.
void lastResort(uint8_t* buffer, size_t length)
{
    static std::atomic<uint64_t> calls{0};
    timespec wall{};
    timespec monotonic{};
    clock_gettime(CLOCK_REALTIME, &wall);
    clock_gettime(CLOCK_MONOTONIC, &monotonic);
    uint64_t state = (uint64_t(wall.tv_sec) * 1000000007ull) ^ uint64_t(wall.tv_nsec) ^
                     (uint64_t(monotonic.tv_nsec) << 20) ^ (uint64_t(getpid()) << 40) ^
                     (calls.fetch_add(1, std::memory_order_relaxed) * 0xD1B54A32D192ED03ull);
    while (length > 0) {
        const uint64_t word = splitmix(state);
        const size_t n = length < sizeof word ? length : sizeof word;
        std::memcpy(buffer, &word, n);
        buffer += n;
        length -= n;
    }
}

} // namespace

// The kernel's generator: fresh in every process, forks included, and it
// leaves the host program's own drand48 state alone.
void vd_crypt_fallback_random(uint8_t* buffer, size_t length)
{
    if (!kernelRandom(buffer, length))
        lastResort(buffer, length);
}
