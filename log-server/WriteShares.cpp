#include "WriteShares.h"

namespace {

// Windows of users that wrote nothing for a while are forgotten once this
// many are kept.
constexpr std::size_t kKeptWindows = 4096;

} // namespace

WriteShares::Admission WriteShares::admit(const Sender& sender, std::size_t bytes, std::time_t now)
{
    if (sender.uid == 0) {
        return {true, false};
    }
    if (windows_.size() >= kKeptWindows) {
        std::erase_if(windows_, [now](const auto& entry) { return entry.second.second + 1 < now; });
    }
    Window& window = windows_[{sender.uid, sender.suiteProgram}];
    if (window.second != now) {
        // A second without a refusal, or a gap of seconds, ends the episode.
        if (!window.refusedThisSecond || window.second + 1 < now) {
            window.refusalReported = false;
        }
        window = Window{now, 0, false, window.refusalReported};
    }
    if (bytes <= share_ - window.written) {
        window.written += bytes;
        return {true, false};
    }
    window.refusedThisSecond = true;
    const bool first = !window.refusalReported;
    window.refusalReported = true;
    return {false, first};
}
