// The greeter's power buttons. Without a virtual destructor: its owner
// deletes the concrete manager.
#pragma once

namespace Managers {

class PowerOffManager {
public:
    virtual void shutdown() = 0;
    virtual void reboot() = 0;

protected:
    ~PowerOffManager() = default;
};

} // namespace Managers
