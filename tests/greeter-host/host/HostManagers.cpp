/*
 * Constructs every manager first, then registers them, so the registry holds pointers to complete
 * members of the same object.
 */
#include "HostManagers.h"

namespace GreeterHost {

HostManagers::HostManagers(const HostSettings& settings, CallLog& log)
    : users_(settings.users, log), shutdown_(log), keyboard_(settings.layouts, log),
      localAuth_(settings.pamService, log)
{
    put(QStringLiteral("users"), &users_, settings);
    put(QStringLiteral("shutdown"), &shutdown_, settings);
    put(QStringLiteral("keyboard"), &keyboard_, settings);
    put(QStringLiteral("localAuth"), &localAuth_, settings);
}

void HostManagers::put(const QString& key, Manager* manager, const HostSettings& settings)
{
    // Checked before wrongClass: a key named in both sets stays unregistered, and a lookup gives
    // null.
    if (settings.leftOut.contains(key)) {
        return;
    }
    registry_.add(key, settings.wrongClass.contains(key) ? &stray_ : manager);
}

} // namespace GreeterHost
