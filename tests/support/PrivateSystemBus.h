// A private dbus-daemon that plays the system bus (DBUS_SYSTEM_BUS_ADDRESS).
#pragma once

#include "PrivateBus.h"

namespace KestrixTest {

class PrivateSystemBus : public PrivateBus {
public:
    PrivateSystemBus() : PrivateBus("system") {}
};

} // namespace KestrixTest
