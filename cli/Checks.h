// Preconditions the tool's commands share. Each throws one of the suite's
// exceptions; the operating-system check may also warn on standard error.
#pragma once

namespace Kestrix {

// "run as root" unless the real user id is 0.
void checkRunAsRoot();
// Refuses a host whose configuration file could not be read.
void checkConfigured();
// Refuses the two Astra Linux releases the suite cannot run on; warns about
// old ALT and RED OS releases. A release that cannot be read passes.
void checkOperatingSystem();

} // namespace Kestrix
