// What the tool answers to its version option.
#pragma once

namespace Kestrix {

inline constexpr const char* kVersionText = "1.0.5";

} // namespace Kestrix
