// Fault settings (faults.json of the state directory) make chosen calls of a
// named entry point return a chosen CK_RV. The file is read again whenever it
// changes; a setting's calls are counted from the moment this process first
// sees it.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testtoken/state/TokenState.h"

namespace TestToken {

class FaultInjector {
public:
    static FaultInjector& instance();

    // What the settings ask of one call.
    struct CallPlan {
        // Returned instead of doing the work.
        std::optional<CK_RV> result;
        // Made once the work is done.
        std::vector<SlotRemoval> removals;
        // The blocking settings the call waits on before its work.
        std::vector<std::string> blockedBy;
    };

    // Counts a call of the function and makes the insertions the settings
    // ask for at it. A failed insertion throws.
    CallPlan onCall(std::string_view function);
    // Returns once none of the plan's blocking settings is left.
    void waitWhileBlocked(const CallPlan& plan);
    // Empties the slots of the plan and waits as long as they ask.
    void afterCall(const CallPlan& plan);

private:
    struct ActiveFault {
        FaultRule rule;
        unsigned long calls = 0;
    };

    void reload(const std::filesystem::path& file);

    std::mutex mutex_;
    std::filesystem::path file_;
    std::string text_;
    std::vector<ActiveFault> faults_;
    std::filesystem::path root_;
};

} // namespace TestToken
