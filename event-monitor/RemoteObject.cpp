/*
 * Wraps calls and property reads on one D-Bus object by building each message by hand, so
 * constructing a RemoteObject sends nothing. call() hands back whatever reply came, while
 * property() turns an error into an empty optional.
 */
#include "RemoteObject.h"

#include <QDBusConnectionInterface>
#include <QDBusVariant>

namespace Kestrix {

RemoteObject::RemoteObject(QDBusConnection connection, QString service, QString path, QString interface)
    : connection_(std::move(connection)), service_(std::move(service)), path_(std::move(path)),
      interface_(std::move(interface))
{
}

bool RemoteObject::reachable() const
{
    if (!connection_.isConnected()) {
        return false;
    }
    const QDBusConnectionInterface* bus = connection_.interface();
    // value() waits for the bus's answer and is false when the query itself failed.
    return bus != nullptr && bus->isServiceRegistered(service_).value();
}

QDBusMessage RemoteObject::call(const QString& method, const QVariantList& arguments) const
{
    QDBusMessage message = QDBusMessage::createMethodCall(service_, path_, interface_, method);
    message.setArguments(arguments);
    return connection_.call(message);
}

std::optional<QVariant> RemoteObject::property(const QString& name) const
{
    QDBusMessage message = QDBusMessage::createMethodCall(service_, path_, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
    message.setArguments({interface_, name});
    const QDBusMessage reply = connection_.call(message);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return std::nullopt;
    }
    // Get wraps the property in a variant, which is unpacked here. A reply of another type gives
    // an invalid QVariant and not nullopt.
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

std::string dbusErrorText(const QDBusMessage& reply)
{
    return (reply.errorName() + QStringLiteral(": ") + reply.errorMessage()).toStdString();
}

} // namespace Kestrix
