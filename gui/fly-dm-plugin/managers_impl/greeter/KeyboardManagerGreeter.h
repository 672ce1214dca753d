// The display manager's keyboard layouts behind the logon flow's layout
// button: the display manager switches, and its layout changes come back
// as this manager's.
#pragma once

#include <set>

#include "managers/KeyBoardManager.h"

class KeyboardManager;

namespace Managers {

class KeyboardManagerGreeter final : public KeyBoardManager {
public:
    // Does not own the display manager's manager, which outlives it.
    explicit KeyboardManagerGreeter(KeyboardManager* keyboard);

    QString currentLayout() override;
    // Emits nothing itself: the display manager reports the new layout.
    void switchLayout() override;
    // Only the lock screen asks for the switch keys: throws the C string
    // "not implemented".
    const std::set<QString>& switchCombinations() override;

private:
    KeyboardManager* keyboard_;
};

} // namespace Managers
