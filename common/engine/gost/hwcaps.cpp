// Processor capabilities. The capability word only has this meaning on
// aarch64; elsewhere the portable code paths are always taken.
#include "handle.h"

#if defined(__aarch64__)
#include <sys/auxv.h>
#endif

namespace vdgost {

bool detectCarrylessMultiply()
{
#if defined(__aarch64__)
    // Advanced SIMD (bit 1) and the polynomial multiply (bit 4).
    constexpr unsigned long kSimdAndPmull = 0x12;
    return (getauxval(AT_HWCAP) & kSimdAndPmull) == kSimdAndPmull;
#else
    return false;
#endif
}

} // namespace vdgost
