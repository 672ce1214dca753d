/*
 * Hands out the current retry pause and prepares a longer one.
 */
#include "utils/RetryPause.h"

#include <algorithm>

namespace Utils {

std::chrono::milliseconds RetryPause::next() noexcept
{
    const std::chrono::milliseconds now = current_;
    // From 50 ms: 100, 200, 400, 800, then 1000, since 1600 is capped.
    current_ = std::min(current_ * 2, kLongest);
    return now;
}

} // namespace Utils
