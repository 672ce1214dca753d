#include "DisplayManagerLock.h"

#include "RemoteObject.h"
#include "RunQuietly.h"
#include "core/CurrentException.h"
#include "core/KestrixException.h"
#include "core/Logger.h"
#include "utils/Environment.h"

namespace Kestrix {

void callDBusMethod(const QDBusConnection& connection, const QString& service, const QString& path,
                    const QString& interface, const QString& method)
{
    if (!connection.isConnected()) {
        throw KestrixException("Can't connect to DBus");
    }
    const RemoteObject object(connection, service, path, interface);
    if (!object.reachable()) {
        throw KestrixException("Can't get DBus interface");
    }
    const QDBusMessage reply = object.call(method);
    // A refused lock leaves the session open: it has to be seen.
    if (reply.type() != QDBusMessage::ReplyMessage) {
        throw KestrixException(dbusErrorText(reply));
    }
}

void lockThroughDisplayManager() noexcept
{
    try {
        const std::string sessionPath = Utils::getEnv("XDG_SESSION_PATH");
        if (sessionPath.empty()) {
            throw KestrixException("Can't get sessionPath");
        }
        callDBusMethod(QDBusConnection::systemBus(), QStringLiteral("org.freedesktop.DisplayManager"),
                       QString::fromStdString(sessionPath), QStringLiteral("org.freedesktop.DisplayManager.Session"),
                       QStringLiteral("Lock"));
        return;
    } catch (...) {
        logger().logError(appendExceptionText("Can't run lightdm lock using DBus", ": "));
    }
    runQuietly("dm-tool", {"lock"});
}

} // namespace Kestrix
