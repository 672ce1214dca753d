// Values read from NetworkManager's properties and replies. QtDBus hands a
// value over either already demarshalled or as a D-Bus argument, depending
// on whether it knows the type; both forms are read here.
#pragma once

#include <QDBusObjectPath>
#include <QList>
#include <QString>
#include <QVariant>

namespace Utils::Network {

// An array of object paths; anything else is an empty list.
QList<QDBusObjectPath> objectPathList(const QVariant& value);

// One object path; anything else is the empty path.
QString objectPath(const QVariant& value);

// The "id" of the "connection" group of a connection's settings (a
// dictionary from group name to a dictionary from key to value); empty
// when the group or the key is missing. Throws "GetSettings wrong result
// type" for a value of any other shape.
QString connectionId(const QVariant& settings);

} // namespace Utils::Network
