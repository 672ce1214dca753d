// The pause before a slot-event wait is tried again after a failure: short
// at first, so that a passing fault costs little, and growing to about a
// second, so that a library that keeps failing neither spins a core nor
// floods the log.
#pragma once

#include <chrono>

namespace Utils {

class RetryPause {
public:
    static constexpr std::chrono::milliseconds kFirst{50};
    static constexpr std::chrono::milliseconds kLongest{1000};

    // The pause to make now; each call doubles the next one up to kLongest.
    std::chrono::milliseconds next() noexcept;
    // After a wait that succeeded: the next failure starts short again.
    void reset() noexcept { current_ = kFirst; }

private:
    std::chrono::milliseconds current_ = kFirst;
};

} // namespace Utils
