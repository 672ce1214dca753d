// The layout toggles of xkeyboard-config (the "grp:..._toggle" options of
// rules/evdev.lst, and "grp:toggle"), each with the key presses that make it
// switch. The lock screen keeps the session's options while it shows one
// layout at a time, so the server still turns those presses into group
// keys that change nothing; the lock switches on them itself. Options that
// switch only while a key is held, or to the first or last layout, have no
// row: their layouts are switched by a click on the layout button.
#pragma once

#include <cstdint>
#include <vector>

#include <QString>

class QKeyEvent;

namespace Managers {

// A key, by its X key code (evdev), pressed while exactly these modifiers
// are held.
struct SwitchPress {
    std::uint32_t keyCode;
    Qt::KeyboardModifiers held;
};

struct GroupSwitchOption {
    const char* option;
    // The combination name the options line gives (see KeyboardInfo.h).
    const char* combination;
    std::vector<SwitchPress> presses;
};

const std::vector<GroupSwitchOption>& groupSwitchOptions();

// Null for an option without a row.
const GroupSwitchOption* findGroupSwitchOption(const QString& option);
const GroupSwitchOption* findGroupSwitchCombination(const QString& combination);

// Whether the press is one of the option's.
bool completesGroupSwitch(const GroupSwitchOption& option, const QKeyEvent& event);

} // namespace Managers
