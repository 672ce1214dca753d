// SIGINT, SIGQUIT and SIGTERM end a lock-screen run with 1, so that the
// supervisor locks again. The handler only writes a byte to a pipe, which
// the event loop watches; a signal that comes before the event loop runs
// ends the run once it does.
#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

namespace LockScreen {

// Makes the pipe and installs the handler. Throws std::system_error.
void installStopSignals();

// For the life of the returned notifier, a stop signal calls the stop and
// then ends the application's event loop with 1.
std::unique_ptr<QSocketNotifier> watchStopSignals(std::function<void()> stop);

} // namespace LockScreen
