/*
 * Answers the program's getrandom calls from a seeded generator, with a set errno or from the
 * kernel, as the last control call chose. The mode, generator and counter are shared between
 * threads, so the mutex guards them. Choosing a mode also zeroes the counter.
 */
#include "ScriptedKernelRandom.h"

#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <random>

namespace {

enum class Mode { kernel, scripted, failing };

std::mutex mutex;
Mode mode = Mode::kernel;
std::mt19937_64 scripted;
int failure = 0;
long answered = 0;

} // namespace

namespace gosttest {

void ScriptedKernelRandom::script(uint64_t seed)
{
    std::lock_guard lock(mutex);
    mode = Mode::scripted;
    scripted.seed(seed);
    answered = 0;
}

void ScriptedKernelRandom::fail(int error)
{
    std::lock_guard lock(mutex);
    mode = Mode::failing;
    failure = error;
    answered = 0;
}

void ScriptedKernelRandom::passThrough()
{
    std::lock_guard lock(mutex);
    mode = Mode::kernel;
    answered = 0;
}

long ScriptedKernelRandom::calls()
{
    std::lock_guard lock(mutex);
    return answered;
}

std::vector<uint8_t> ScriptedKernelRandom::stream(uint64_t seed, size_t length)
{
    std::mt19937_64 bytes(seed);
    std::vector<uint8_t> out(length);
    // Keeps the low byte of each 64-bit draw, as getrandom does, so scripted calls for 3 and then
    // 5 bytes together give stream(seed, 8).
    for (auto& b : out)
        b = uint8_t(bytes());
    return out;
}

} // namespace gosttest

// The program's definition comes before the C library's.
extern "C" ssize_t getrandom(void* buffer, size_t length, unsigned int flags)
{
    {
        std::lock_guard lock(mutex);
        if (mode == Mode::scripted) {
            ++answered;
            auto* out = static_cast<uint8_t*>(buffer);
            for (size_t i = 0; i < length; ++i)
                out[i] = uint8_t(scripted());
            return ssize_t(length);
        }
        if (mode == Mode::failing) {
            ++answered;
            errno = failure;
            return -1;
        }
    }
    // Goes by system call number, as calling getrandom here would recurse. The lock is already
    // released, so a blocking kernel call holds up no other thread.
    return syscall(SYS_getrandom, buffer, length, flags);
}
