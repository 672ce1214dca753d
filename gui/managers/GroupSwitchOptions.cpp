#include "managers/GroupSwitchOptions.h"

#include <QKeyEvent>

namespace Managers {
namespace {

// Key codes of the evdev keymap by their key names.
constexpr std::uint32_t kLeftShift = 50;   // LFSH
constexpr std::uint32_t kRightShift = 62;  // RTSH
constexpr std::uint32_t kLeftCtrl = 37;    // LCTL
constexpr std::uint32_t kRightCtrl = 105;  // RCTL
constexpr std::uint32_t kLeftAlt = 64;     // LALT
constexpr std::uint32_t kRightAlt = 108;   // RALT
constexpr std::uint32_t kLeftWin = 133;    // LWIN
constexpr std::uint32_t kRightWin = 134;   // RWIN
constexpr std::uint32_t kCapsLock = 66;    // CAPS
constexpr std::uint32_t kMenu = 135;       // COMP
constexpr std::uint32_t kSpace = 65;       // SPCE
constexpr std::uint32_t kScrollLock = 78;  // SCLK

constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;
constexpr Qt::KeyboardModifiers kShift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers kAlt = Qt::AltModifier;
constexpr Qt::KeyboardModifiers kWin = Qt::MetaModifier;

// The modifiers held before the press: Qt counts a modifier key's own
// modifier in its press, unless the key now gives a group key.
Qt::KeyboardModifiers heldBefore(const QKeyEvent& event)
{
    Qt::KeyboardModifiers held = event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier |
                                                      Qt::MetaModifier);
    switch (event.key()) {
    case Qt::Key_Shift:
        held &= ~Qt::ShiftModifier;
        break;
    case Qt::Key_Control:
        held &= ~Qt::ControlModifier;
        break;
    case Qt::Key_Alt:
        held &= ~Qt::AltModifier;
        break;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        held &= ~Qt::MetaModifier;
        break;
    default:
        break;
    }
    return held;
}

} // namespace

// One row per option of evdev.lst that toggles to the next layout; the
// combination names are those the options line gives them.
const std::vector<GroupSwitchOption>& groupSwitchOptions()
{
    static const std::vector<GroupSwitchOption> options{
        {"grp:toggle", "Ralt", {{kRightAlt, kNone}}},
        {"grp:lalt_toggle", "Lalt", {{kLeftAlt, kNone}}},
        {"grp:caps_toggle", "Caps", {{kCapsLock, kNone}}},
        {"grp:shift_caps_toggle", "Shift+Caps", {{kCapsLock, kShift}}},
        {"grp:alt_caps_toggle", "Alt+Caps", {{kCapsLock, kAlt}}},
        {"grp:shifts_toggle", "Shifts", {{kLeftShift, kShift}, {kRightShift, kShift}}},
        // Right Alt held sets a modifier of its own that no key event
        // reports, so only right Alt pressed with left Alt held is seen.
        {"grp:alts_toggle", "Alts", {{kRightAlt, kAlt}}},
        {"grp:ctrls_toggle", "Ctrls", {{kLeftCtrl, kCtrl}, {kRightCtrl, kCtrl}}},
        {"grp:ctrl_shift_toggle",
         "Ctrl+Shift",
         {{kLeftShift, kCtrl}, {kRightShift, kCtrl}, {kLeftCtrl, kShift}, {kRightCtrl, kShift}}},
        {"grp:lctrl_lshift_toggle", "Lctrl+Lshift", {{kLeftShift, kCtrl}, {kLeftCtrl, kShift}}},
        {"grp:rctrl_rshift_toggle", "Rctrl+Rshift", {{kRightShift, kCtrl}, {kRightCtrl, kShift}}},
        {"grp:ctrl_alt_toggle",
         "Ctrl+Alt",
         {{kLeftAlt, kCtrl}, {kRightAlt, kCtrl}, {kLeftCtrl, kAlt}, {kRightCtrl, kAlt}}},
        {"grp:alt_shift_toggle",
         "Alt+Shift",
         {{kLeftShift, kAlt}, {kLeftAlt, kShift}, {kRightShift, kAlt}, {kRightAlt, kShift}}},
        {"grp:lalt_lshift_toggle", "Lalt+Lshift", {{kLeftShift, kAlt}, {kLeftAlt, kShift}}},
        {"grp:alt_space_toggle", "Alt+Space", {{kSpace, kAlt}}},
        {"grp:menu_toggle", "Menu", {{kMenu, kNone}}},
        {"grp:lwin_toggle", "Lwin", {{kLeftWin, kNone}}},
        {"grp:win_space_toggle", "Meta+Space", {{kSpace, kWin}}},
        {"grp:rwin_toggle", "Rwin", {{kRightWin, kNone}}},
        {"grp:lshift_toggle", "Lshift", {{kLeftShift, kNone}}},
        {"grp:rshift_toggle", "Rshift", {{kRightShift, kNone}}},
        {"grp:lctrl_toggle", "Lctrl", {{kLeftCtrl, kNone}}},
        {"grp:rctrl_toggle", "Rctrl", {{kRightCtrl, kNone}}},
        {"grp:sclk_toggle", "Sclk", {{kScrollLock, kNone}}},
        {"grp:lctrl_lwin_toggle", "Lctrl+Lwin", {{kLeftWin, kCtrl}}},
    };
    return options;
}

const GroupSwitchOption* findGroupSwitchOption(const QString& option)
{
    for (const GroupSwitchOption& row : groupSwitchOptions()) {
        if (option == QLatin1String(row.option)) {
            return &row;
        }
    }
    return nullptr;
}

const GroupSwitchOption* findGroupSwitchCombination(const QString& combination)
{
    for (const GroupSwitchOption& row : groupSwitchOptions()) {
        if (combination == QLatin1String(row.combination)) {
            return &row;
        }
    }
    return nullptr;
}

bool completesGroupSwitch(const GroupSwitchOption& option, const QKeyEvent& event)
{
    const Qt::KeyboardModifiers held = heldBefore(event);
    for (const SwitchPress& press : option.presses) {
        if (press.keyCode == event.nativeScanCode() && press.held == held) {
            return true;
        }
    }
    return false;
}

} // namespace Managers
