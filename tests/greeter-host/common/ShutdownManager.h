// Powers the machine off or restarts it.
#pragma once

#include "Manager.h"

enum class ShutdownAction {
    PowerOff = 0,
    Reboot = 1,
};

class ShutdownManager : public Manager {
    Q_OBJECT

public:
    using Manager::Manager;
    ~ShutdownManager() override;

    virtual void doShutdown(ShutdownAction action) = 0;
};
