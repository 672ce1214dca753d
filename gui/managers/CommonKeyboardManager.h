// The lock screen's keyboard layouts: while it runs the X server has one of
// the system's layouts at a time (us first when there is one), switched in
// turn; at its end the server gets back the layout list it had before.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "managers/KeyBoardManager.h"

namespace Managers {

class CommonKeyboardManager : public KeyBoardManager {
public:
    CommonKeyboardManager();
    CommonKeyboardManager(const CommonKeyboardManager&) = delete;
    CommonKeyboardManager& operator=(const CommonKeyboardManager&) = delete;
    ~CommonKeyboardManager() override;

    QString currentLayout() override;
    void switchLayout() override;
    const std::set<QString>& switchCombinations() override;

private:
    std::set<QString> combinations_;
    std::string savedLayout_;
    std::vector<std::string> layouts_;
    std::size_t currentIndex_ = 0;
};

} // namespace Managers
