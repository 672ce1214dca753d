// The display manager's reserve display: "Change user", and the way out of
// a lock screen that keeps failing.
#pragma once

#include <string>

namespace LockScreen {

// Runs "LANG=C fly-dmctl reserve"; true exactly when it printed "ok" and
// nothing else. Any failure gives false.
bool isReserveOk() noexcept;

// The answer test on its own.
bool isReserveAnswer(const std::string& output) noexcept;

} // namespace LockScreen
