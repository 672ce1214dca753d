#include "Arguments.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace LockPam {

std::optional<int> outputDescriptor(int argc, const char* const* argv)
{
    if (argc <= 1) {
        return STDOUT_FILENO;
    }
    if (argc > 2) {
        return std::nullopt;
    }
    // strtol's reading: blanks and a sign first, then digits up to the first
    // other character. 0, also what no digits give, names no usable output.
    const long value = std::strtol(argv[1], nullptr, 10);
    if (value == 0 || value < INT_MIN || value > INT_MAX) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

} // namespace LockPam
