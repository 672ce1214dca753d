// Built with the cryptographic extension enabled (see CMakeLists.txt); the
// callers reach it only when the processor reports PMULL.
#include "gf_multiply.h"

#if defined(__aarch64__)
#include <arm_neon.h>

namespace vdgost::gf {
namespace {

struct Pmull {
    U128 operator()(uint64_t a, uint64_t b) const
    {
        const uint64x2_t p = vreinterpretq_u64_p128(vmull_p64(poly64_t(a), poly64_t(b)));
        return {vgetq_lane_u64(p, 1), vgetq_lane_u64(p, 0)};
    }
};

} // namespace

uint64_t multiply64Pmull(uint64_t a, uint64_t b)
{
    return multiply64With(a, b, Pmull{});
}

U128 multiply128Pmull(U128 a, U128 b)
{
    return multiply128With(a, b, Pmull{});
}

} // namespace vdgost::gf
#endif
