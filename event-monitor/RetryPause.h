// How long a thread waits before it tries a failing call again: one second
// at first, doubling up to half a minute, back to one second after a call
// that worked.
#pragma once

#include <algorithm>
#include <chrono>

namespace Kestrix {

class RetryPause {
public:
    static constexpr std::chrono::milliseconds kFirst{1000};
    static constexpr std::chrono::milliseconds kLongest{30000};

    // The pause before the next try; each call doubles the one after it.
    std::chrono::milliseconds next() noexcept
    {
        const std::chrono::milliseconds pause = current_;
        current_ = std::min(current_ * 2, kLongest);
        return pause;
    }

    void reset() noexcept { current_ = kFirst; }

private:
    std::chrono::milliseconds current_ = kFirst;
};

} // namespace Kestrix
