/*
 * Asks the session bus's screen-saver service whether it is active; the constructor throws unless
 * the service is reachable, so state() has a service_ to call, and a reply it can't interpret
 * becomes Unknown.
 */
#include "KdeScreenSaver.h"

#include "core/KestrixException.h"

namespace Kestrix {

KdeScreenSaver::KdeScreenSaver()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        throw KestrixException("Can't connect to session DBus");
    }
    service_ = std::make_unique<RemoteObject>(bus, QStringLiteral("org.freedesktop.ScreenSaver"),
                                              QStringLiteral("/org/freedesktop/ScreenSaver"),
                                              QStringLiteral("org.freedesktop.ScreenSaver"));
    if (!service_->reachable()) {
        throw KestrixException("Can't get KDE Screensaver DBus interface");
    }
}

ScreenSaverState KdeScreenSaver::state() const
{
    const QDBusMessage reply = service_->call(QStringLiteral("GetActive"));
    // An error reply can carry arguments too, such as its text, so the type is checked first; the
    // empty check guards constFirst below.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return ScreenSaverState::Unknown;
    }
    const QVariant& value = reply.arguments().constFirst();
    if (!value.canConvert<bool>()) {
        return ScreenSaverState::Unknown;
    }
    return value.toBool() ? ScreenSaverState::Active : ScreenSaverState::Inactive;
}

} // namespace Kestrix
