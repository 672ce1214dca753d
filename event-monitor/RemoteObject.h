// One object of another program on a D-Bus connection, named by service,
// path and interface: method calls and property reads, each a blocking
// call that may be made from any thread.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <optional>

namespace Kestrix {

class RemoteObject {
public:
    RemoteObject(QDBusConnection connection, QString service, QString path, QString interface);

    // The service has an owner on the bus now.
    bool reachable() const;

    // The reply, an error reply included.
    QDBusMessage call(const QString& method, const QVariantList& arguments = {}) const;

    // Nothing when the property cannot be read.
    std::optional<QVariant> property(const QString& name) const;

    const QDBusConnection& connection() const noexcept { return connection_; }
    const QString& service() const noexcept { return service_; }
    const QString& path() const noexcept { return path_; }
    const QString& interface() const noexcept { return interface_; }

private:
    QDBusConnection connection_;
    QString service_;
    QString path_;
    QString interface_;
};

// "<error name>: <error message>" of an error reply.
std::string dbusErrorText(const QDBusMessage& reply);

} // namespace Kestrix
