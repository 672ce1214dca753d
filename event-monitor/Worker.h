// The event monitor's worker: the start, the running phase and the stop.
#pragma once

namespace Kestrix {

// 0 stopped on request, 1 failed (a restart may help), 2 failed for good.
// Never throws.
int runEventMonitor(int argc, char** argv) noexcept;

} // namespace Kestrix
