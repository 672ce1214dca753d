// The two looks of the logon screens.
#pragma once

#include <cstdint>

namespace Primitives {

enum class Theme : std::uint8_t { Light = 0, Dark = 1 };

} // namespace Primitives
