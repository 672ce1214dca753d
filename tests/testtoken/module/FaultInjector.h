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

    // Counts a call of the function and makes the insertions the settings
    // ask for at it; the value it must return instead of doing its work, if
    // a setting says so. A failed insertion throws.
    std::optional<CK_RV> onCall(std::string_view function);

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
};

} // namespace TestToken
