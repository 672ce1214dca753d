// The network panel's records: one connection as the panel shows it, and
// the state of the host's Wi-Fi.
#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

namespace Primitives {

struct Network {
    enum Type : int { Unknown = 0, Wired = 1, Wireless = 2 };
    enum State : int { Connected = 0, Disconnected = 1, Connecting = 2, Disconnecting = 3, UnknownState = 4 };

    QString name;
    int type = Unknown; // other values count as unknown
    int state = UnknownState;
    bool failed = false; // the last attempt to bring it up failed
};

using ConnectionList = QList<Network>;

enum WiFiState : int {
    NoDevice = 0,
    Off = 1, // a device whose radio is off
    On = 2,
};

} // namespace Primitives

Q_DECLARE_METATYPE(Primitives::Network)
Q_DECLARE_METATYPE(Primitives::WiFiState)
