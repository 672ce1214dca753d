// The system's keyboard layouts as its tools report them, the X server's
// layout list, and making a layout list the server's. Each call runs a
// program and blocks until it ends, for two seconds at most (then it counts
// as having failed); GUI thread only. Nothing here fails:
// a tool that cannot run counts as saying nothing.
#pragma once

#include <optional>
#include <string>

#include "managers/KeyboardInfo.h"
#include "managers/KeyboardState.h"

namespace Managers {

// localectl first, then the X server's own view (see parseKeyboardInfo).
KeyboardInfo readKeyboardInfo();

// The X server's layout list, e.g. "us,ru"; empty when it cannot be read.
std::string queryCurrentLayout();

// The X server's whole keyboard setting; none when it cannot be read.
std::optional<KeyboardState> queryKeyboardState();
// Makes the state the server's again; false when setxkbmap failed.
bool restoreKeyboardState(const KeyboardState& state) noexcept;

// Makes the layout, "code" or "code(variant)", the X server's only one, with
// the options given (the whole list: the server's others go), and waits;
// its outcome is not looked at.
void activateLayout(const std::string& layouts, const std::string& options) noexcept;

// Takes the grab-breaking keys out of the server's keymap, keeping its
// layouts (see lockOptions), after saving the session's setting for the
// lock's end (see SavedKeyboardState.h). Nothing happens when the keymap
// has none.
void withholdGrabBreakingKeys() noexcept;

// Gives back the setting a run of this lock saved and never gave back
// (a run killed), and forgets it.
void restoreSavedKeyboardState() noexcept;

} // namespace Managers
