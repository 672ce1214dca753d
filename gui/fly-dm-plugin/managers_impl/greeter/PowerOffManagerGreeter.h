// The power buttons over the display manager, which carries the action out.
#pragma once

#include "fly-dm-plugin/managers/PowerOffManager.h"

class ShutdownManager;

namespace Managers {

class PowerOffManagerGreeter final : public PowerOffManager {
public:
    // Does not own the display manager's manager, which outlives it.
    explicit PowerOffManagerGreeter(ShutdownManager* shutdown);

    void shutdown() override;
    void reboot() override;

private:
    ShutdownManager* shutdown_;
};

} // namespace Managers
