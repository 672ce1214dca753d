// Evaluated by the compiler from the standard's definitions.
#include "streebog_tables.h"

namespace vdgost::streebog {

alignas(64) constinit const Table kLpsTable = makeLpsTable();
constinit const std::array<Words, 12> kIterationConstants = makeIterationConstants();

} // namespace vdgost::streebog

namespace {
constexpr bool allConstantsComplete()
{
    for (const auto& hex : vdgost::streebog::kIterationConstantsHex) {
        if (hex.size() != 128)
            return false;
    }
    return true;
}
static_assert(allConstantsComplete(), "each iteration constant has 128 hex digits");
} // namespace
