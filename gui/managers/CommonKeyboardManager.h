// The lock screen's keyboard layouts: while it runs the X server has one of
// the host's and the session's layouts at a time (us first when there is
// one), switched in turn; at
// its end the server gets back the whole keyboard setting it had before the
// lock (layouts with their variants, options, model and rules), also when an
// earlier run of the same lock was killed before it could give it back.
// While it runs the keymap holds no key that breaks the grabs.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "managers/KeyBoardManager.h"
#include "managers/KeyboardState.h"

namespace Managers {

class CommonKeyboardManager : public KeyBoardManager {
public:
    CommonKeyboardManager();
    CommonKeyboardManager(const CommonKeyboardManager&) = delete;
    CommonKeyboardManager& operator=(const CommonKeyboardManager&) = delete;
    ~CommonKeyboardManager() override;

    // The layout code without its variant: "de" for de(nodeadkeys).
    QString currentLayout() override;
    void switchLayout() override;
    const std::set<QString>& switchCombinations() override;

private:
    std::set<QString> combinations_;
    std::optional<KeyboardState> savedState_;
    // The session's options without those that break the lock's grabs.
    std::string lockOptions_;
    // "code" or "code(variant)", sorted; never empty.
    std::vector<std::string> layouts_;
    std::size_t currentIndex_ = 0;
};

} // namespace Managers
