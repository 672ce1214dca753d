// The one way the event monitor stops: a process-wide flag that every
// thread reads, set from a signal handler or from any thread, and a wake-up
// of the main thread's event loop that is safe inside a signal handler.
#pragma once

#include <chrono>

namespace Kestrix {

// True once a stop was requested; never cleared.
bool stopRequested() noexcept;

// Sets the flag and wakes the event loop. Safe in a signal handler, and
// idempotent.
void stopEventMonitor() noexcept;

// A stop after which the worker reports a failure, so that the watchdog
// starts a new one. Not for signal handlers.
void failEventMonitor() noexcept;
bool failureRequested() noexcept;

// Makes the wake-up pipe and installs the handler of SIGINT, SIGQUIT and
// SIGTERM. Throws std::system_error.
void installStopHandlers();

// The end of the wake-up pipe that becomes readable on a stop; -1 before
// installStopHandlers.
int stopWakeDescriptor() noexcept;

// Sleeps for the time or until wakePausedThreads after a stop; true when it
// returned because of the stop.
bool pauseUnlessStopped(std::chrono::milliseconds duration);

// Ends every pause at once; called by the main thread once the stop was
// requested (a condition variable is not signal-safe).
void wakePausedThreads() noexcept;

} // namespace Kestrix
