/*
 * Holds the one ModuleState object that the module's functions share.
 */
#include "ModuleState.h"

namespace Kestrix::Wrapper {

namespace {
ModuleState state;
} // namespace

ModuleState& moduleState() noexcept
{
    return state;
}

} // namespace Kestrix::Wrapper
