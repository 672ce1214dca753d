// A private dbus-daemon that plays the session bus (DBUS_SESSION_BUS_ADDRESS).
#pragma once

#include "PrivateBus.h"

namespace KestrixTest {

class PrivateSessionBus : public PrivateBus {
public:
    PrivateSessionBus() : PrivateBus("session") {}
};

} // namespace KestrixTest
