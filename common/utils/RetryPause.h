// How long a thread waits before it tries a failing call again: short at
// first, so that a passing fault costs little, doubling up to a longest
// pause, so that a call that keeps failing neither spins a core nor floods
// the log; short again after a call that worked.
#pragma once

#include <algorithm>
#include <chrono>

namespace Utils {

class RetryPause {
public:
    constexpr RetryPause(std::chrono::milliseconds first, std::chrono::milliseconds longest) noexcept
        : first_(first), longest_(longest), current_(first)
    {
    }

    // The pause to make now; each call doubles the next one up to the longest.
    std::chrono::milliseconds next() noexcept
    {
        const std::chrono::milliseconds now = current_;
        current_ = std::min(current_ * 2, longest_);
        return now;
    }

    void reset() noexcept { current_ = first_; }

private:
    std::chrono::milliseconds first_;
    std::chrono::milliseconds longest_;
    std::chrono::milliseconds current_;
};

} // namespace Utils
