/*
 * Turns both power requests into the same call on the display manager's shutdown manager; only the
 * action value tells them apart, 0 for shutdown and 1 for reboot.
 */
#include "fly-dm-plugin/managers_impl/greeter/PowerOffManagerGreeter.h"

#include <ShutdownManager.h>

namespace Managers {
namespace {

// The display manager's action values.
constexpr auto kPowerOff = static_cast<ShutdownAction>(0);
constexpr auto kReboot = static_cast<ShutdownAction>(1);

} // namespace

PowerOffManagerGreeter::PowerOffManagerGreeter(ShutdownManager* shutdown) : shutdown_(shutdown) {}

void PowerOffManagerGreeter::shutdown() { shutdown_->doShutdown(kPowerOff); }

void PowerOffManagerGreeter::reboot() { shutdown_->doShutdown(kReboot); }

} // namespace Managers
