/*
 * Asks the display manager over D-Bus to lock the session and turns to dm-tool when that fails.
 * callDBusMethod reports each failure by throwing, and lockThroughDisplayManager relies on this:
 * its handler logs the cause, then control falls through to lockThroughDmTool, whose result it
 * ignores.
 */
#include "DisplayManagerLock.h"

#include <chrono>

#include "RemoteObject.h"
#include "RunQuietly.h"
#include "SystemProgram.h"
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
            // Thrown to reach the handler below, so a session without the variable gets the same
            // log line and fallback as a failed call.
            throw KestrixException("Can't get sessionPath");
        }
        callDBusMethod(QDBusConnection::systemBus(), QStringLiteral("org.freedesktop.DisplayManager"),
                       QString::fromStdString(sessionPath), QStringLiteral("org.freedesktop.DisplayManager.Session"),
                       QStringLiteral("Lock"));
        // Without this return dm-tool would run after a successful call too.
        return;
    } catch (...) {
        logger().logError(appendExceptionText("Can't run lightdm lock using DBus", ": "));
    }
    lockThroughDmTool();
}

std::optional<std::string> findDmTool(const std::filesystem::path& root)
{
    return findSystemProgram("dm-tool", root);
}

int lockThroughDmTool() noexcept
{
    try {
        // The value -1 lies outside the 0 to 255 of exit statuses, so a missing program is not
        // mistaken for an answer of dm-tool.
        const std::optional<std::string> dmTool = findDmTool();
        // It talks to the display manager over the bus, in milliseconds; one
        // that hangs must not hold back the next attempt for long.
        return dmTool ? runQuietly(*dmTool, {"lock"}, std::chrono::seconds(3)) : -1;
    } catch (...) {
        return -1;
    }
}

} // namespace Kestrix
