/*
 * Replaces global new and delete with malloc and free, and has each delete hand its block to
 * record first, which copies the bytes into the log while gReleaseLog is set.
 */
#include "ObservedHeap.h"

#include <malloc.h>

#include <cstdlib>
#include <new>

namespace KestrixTest {

ReleaseLog* gReleaseLog = nullptr;

namespace {

// The copy covers the usable size of the block, which can be larger than the size asked for.
void record(void* p) noexcept
{
    if (gReleaseLog != nullptr && p != nullptr) {
        ReleaseLog* log = gReleaseLog;
        gReleaseLog = nullptr; // recording allocates too
        // An exception must not leave a noexcept function; a block that cannot be copied goes
        // unrecorded, and the log is still put back below.
        try {
            log->released.emplace_back(static_cast<const char*>(p), ::malloc_usable_size(p));
        } catch (...) {
        }
        gReleaseLog = log;
    }
}

} // namespace

} // namespace KestrixTest

void* operator new(std::size_t size)
{
    // malloc may answer a size of 0 with null, which would look like exhausted memory here, so one
    // byte is asked for instead.
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    KestrixTest::record(p);
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    KestrixTest::record(p);
    std::free(p);
}
