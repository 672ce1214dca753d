// The display manager's reserve display: "Change user", and the way out of
// a lock screen that keeps failing.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace LockScreen {

// A display manager that does not answer within this is taken to say no.
inline constexpr std::chrono::milliseconds kReserveTimeLimit{5000};

// Runs "fly-dmctl reserve" with LANG=C, without a shell; true exactly when it printed "ok" and
// nothing else within the time limit. Any failure gives false.
bool isReserveOk() noexcept;

// The command's output, read until it closes it; nothing when the limit
// ran out first (the command and what it started are then killed) or no
// command could be started.
std::optional<std::string> runReserveCommand(std::chrono::milliseconds limit);

// The answer test on its own.
bool isReserveAnswer(const std::string& output) noexcept;

} // namespace LockScreen
