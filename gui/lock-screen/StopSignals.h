// SIGINT, SIGQUIT and SIGTERM end a lock-screen run with 1, so that the
// supervisor locks again. The handler only writes a byte to a pipe, which
// the event loop watches; signals that come while no event loop is there
// to end are ignored.
#pragma once

#include <memory>

class QSocketNotifier;

namespace LockScreen {

// Makes the pipe and installs the handler. Throws std::system_error.
void installStopSignals();

// For the life of the returned notifier, a stop signal ends the
// application's event loop with 1.
std::unique_ptr<QSocketNotifier> watchStopSignals();

} // namespace LockScreen
