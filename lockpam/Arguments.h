// The helper's command line: nothing, or the number of the descriptor that
// takes the message lines.
#pragma once

#include <optional>

namespace LockPam {

// The output descriptor, 1 without an argument; empty when the command line
// is refused (two or more arguments, or one that reads as 0).
std::optional<int> outputDescriptor(int argc, const char* const* argv);

} // namespace LockPam
