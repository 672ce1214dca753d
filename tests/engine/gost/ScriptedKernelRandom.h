// Stands in for the kernel's getrandom in the program that links it: while
// a script is set, every call answers the next bytes of a fixed stream, so
// that a test can predict what the library's fallback filler yields.
// Without one, calls go to the kernel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gosttest {

struct ScriptedKernelRandom {
    // From now on calls answer the stream of this seed, from its start.
    static void script(uint64_t seed);
    // From now on calls fail with this errno.
    static void fail(int error);
    // Back to the kernel.
    static void passThrough();
    // Calls answered from a script or failed since the last change.
    static long calls();
    // The first bytes of the stream of this seed.
    static std::vector<uint8_t> stream(uint64_t seed, size_t length);
};

} // namespace gosttest
