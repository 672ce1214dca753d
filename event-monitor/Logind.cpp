/*
 * Ties one logind session to Qt signals and readable state over the system bus. The constructor
 * asks the manager for the session's object path, keeps a RemoteObject for it and connects the bus
 * signals straight to this object's own signals, with no slot in between. Later reads go through
 * that same RemoteObject, each a fresh blocking call with nothing cached. The destructor undoes
 * both connections with the same arguments they were made with.
 */
#include "Logind.h"

#include <QDBusObjectPath>

#include <optional>

#include "core/KestrixException.h"

namespace Kestrix {

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kSessionInterface = QStringLiteral("org.freedesktop.login1.Session");

// A failed read and a value that cannot become a bool both give nothing, so the caller can tell
// "not read" from false.
std::optional<bool> readBool(const RemoteObject& session, const QString& name)
{
    const std::optional<QVariant> value = session.property(name);
    if (!value || !value->canConvert<bool>()) {
        return std::nullopt;
    }
    return value->toBool();
}

} // namespace

Logind::Logind(const std::string& sessionId)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        throw KestrixException("Can't connect to system DBus");
    }
    const RemoteObject manager(bus, kService, QStringLiteral("/org/freedesktop/login1"),
                               QStringLiteral("org.freedesktop.login1.Manager"));
    if (!manager.reachable()) {
        throw KestrixException("Can't get DBus logind manager interface");
    }
    const QDBusMessage reply = manager.call(QStringLiteral("GetSession"), {QString::fromStdString(sessionId)});
    // An error reply can carry arguments too, so the type is checked as well; constFirst() needs a
    // list that is not empty.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty() ||
        !reply.arguments().constFirst().canConvert<QDBusObjectPath>()) {
        throw KestrixException("Can't get session DBus path");
    }
    const QString path = reply.arguments().constFirst().value<QDBusObjectPath>().path();
    if (path.isEmpty()) {
        throw KestrixException("Can't get session DBus path");
    }
    session_ = std::make_unique<RemoteObject>(bus, kService, path, kSessionInterface);
    if (!session_->reachable()) {
        throw KestrixException("Can't get logind session DBus interface");
    }
    // Naming the service makes Qt deliver only what its owner sends.
    if (!bus.connect(kService, path, kSessionInterface, QStringLiteral("Lock"), this, SIGNAL(lockRequested()))) {
        throw KestrixException("Can't bind logind lock DBus signal");
    }
    if (!bus.connect(kService, path, kSessionInterface, QStringLiteral("Unlock"), this, SIGNAL(unlockRequested()))) {
        // ~Logind() does not run when the constructor throws, so the Lock connection made just
        // before is undone here.
        bus.disconnect(kService, path, kSessionInterface, QStringLiteral("Lock"), this, SIGNAL(lockRequested()));
        throw KestrixException("Can't bind logind unlock DBus signal");
    }
}

Logind::~Logind()
{
    QDBusConnection bus = session_->connection();
    bus.disconnect(kService, session_->path(), kSessionInterface, QStringLiteral("Lock"), this, SIGNAL(lockRequested()));
    bus.disconnect(kService, session_->path(), kSessionInterface, QStringLiteral("Unlock"), this,
                   SIGNAL(unlockRequested()));
}

LockHints Logind::lockHints() const
{
    LockHints hints;
    const std::optional<bool> locked = readBool(*session_, QStringLiteral("LockedHint"));
    if (!locked) {
        return hints;
    }
    hints.locked = *locked;
    // readable is set only once each hint that was needed has been read. LockedHint false with an
    // unreadable IdleHint returns with readable still false, while LockedHint true is enough by
    // itself.
    if (!hints.locked) {
        const std::optional<bool> idle = readBool(*session_, QStringLiteral("IdleHint"));
        if (!idle) {
            return hints;
        }
        hints.idle = *idle;
    }
    hints.readable = true;
    return hints;
}

bool Logind::isAlive() const
{
    const std::optional<QVariant> state = session_->property(QStringLiteral("State"));
    return !state || state->toString() != QLatin1String("closing");
}

} // namespace Kestrix
