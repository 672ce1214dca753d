/*
 * Reads D-Bus values by checking their exact signature before demarshalling them. The two path
 * readers also take an already converted value and answer anything else with an empty result,
 * while the settings reader throws.
 */
#include "fly-dm-plugin/network/DBusValues.h"

#include <QDBusArgument>
#include <QMap>
#include <QVariantMap>

#include "core/KestrixException.h"

namespace Utils::Network {

namespace {

bool isArgumentOf(const QVariant& value, const char* signature)
{
    // The type is tested first, so the signature is only asked of a value that really holds a
    // D-Bus argument.
    return value.userType() == qMetaTypeId<QDBusArgument>() &&
           value.value<QDBusArgument>().currentSignature() == QLatin1String(signature);
}

} // namespace

QList<QDBusObjectPath> objectPathList(const QVariant& value)
{
    QList<QDBusObjectPath> paths;
    if (isArgumentOf(value, "ao")) {
        value.value<QDBusArgument>() >> paths;
    } else if (value.userType() == qMetaTypeId<QList<QDBusObjectPath>>()) {
        paths = value.value<QList<QDBusObjectPath>>();
    }
    return paths;
}

QString objectPath(const QVariant& value)
{
    if (isArgumentOf(value, "o")) {
        QDBusObjectPath path;
        value.value<QDBusArgument>() >> path;
        return path.path();
    }
    if (value.userType() == qMetaTypeId<QDBusObjectPath>()) {
        return value.value<QDBusObjectPath>().path();
    }
    return {};
}

QString connectionId(const QVariant& settings)
{
    if (!isArgumentOf(settings, "a{sa{sv}}")) {
        throw Kestrix::KestrixException("GetSettings wrong result type");
    }
    QMap<QString, QVariantMap> groups;
    settings.value<QDBusArgument>() >> groups;
    // A missing key yields an empty value at each step, so no lookup needs a check: a "connection"
    // group with the "id" "Home" gives "Home", and settings without that group give an empty
    // string.
    return groups.value(QStringLiteral("connection")).value(QStringLiteral("id")).toString();
}

} // namespace Utils::Network
