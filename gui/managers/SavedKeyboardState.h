// The user's keyboard setting of one lock, kept from the first run's start
// to the lock's end in the session's runtime directory
// (/run/user/<uid>/kestrix-lock-keyboard), so that a run killed after it
// switched the layout does not make the next run take the lock's layout for
// the user's. Without that directory the setting lives in the run only.
#pragma once

#include <filesystem>
#include <optional>

#include "managers/KeyboardState.h"

namespace Managers {

std::filesystem::path savedKeyboardStatePath();

// The setting to give back when the lock ends: the one an earlier run of
// this lock saved, while the server still shows a layout that a lock sets
// (one layout, with the saved rules, model and options); otherwise the
// server's, which is saved now for the runs that follow.
std::optional<KeyboardState> takeUserKeyboardState(const std::optional<KeyboardState>& server);

// Once the server has the user's setting again.
void forgetUserKeyboardState() noexcept;

} // namespace Managers
