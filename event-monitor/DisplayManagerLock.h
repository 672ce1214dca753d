// Locking the session through the display manager's session object (as
// LightDM offers it at XDG_SESSION_PATH), with "dm-tool lock" when that
// cannot be done.
#pragma once

#include <QDBusConnection>
#include <QString>

namespace Kestrix {

// Never throws. A failure, an error reply included, is logged as "Can't
// run lightdm lock using DBus: <cause>" and followed by "dm-tool lock".
// Whether the display manager took the lock says nothing of a lock seen:
// its answer is not looked at further.
void lockThroughDisplayManager() noexcept;

// Calls the method without arguments; throws KestrixException when the
// connection or the object is not there, or the reply is an error.
void callDBusMethod(const QDBusConnection& connection, const QString& service, const QString& path,
                    const QString& interface, const QString& method);

} // namespace Kestrix
