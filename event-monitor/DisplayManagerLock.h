// Locking the session through the display manager's session object (as
// LightDM offers it at XDG_SESSION_PATH), with "dm-tool lock" when that
// cannot be done.
#pragma once

#include <QDBusConnection>
#include <QString>

#include <filesystem>
#include <optional>
#include <string>

namespace Kestrix {

// Never throws. A failure, an error reply included, is logged as "Can't
// run lightdm lock using DBus: <cause>" and followed by "dm-tool lock".
// Whether the display manager took the lock says nothing of a lock seen:
// its answer is not looked at further.
void lockThroughDisplayManager() noexcept;

// dm-tool in /usr/bin or /bin under the root (never from PATH); nothing
// when neither has it.
std::optional<std::string> findDmTool(const std::filesystem::path& root = "/");

// One "dm-tool lock": its exit status, or -1 when it could not be run (no
// program, which skips this lock, or a signal).
int lockThroughDmTool() noexcept;

// Calls the method without arguments; throws KestrixException when the
// connection or the object is not there, or the reply is an error.
void callDBusMethod(const QDBusConnection& connection, const QString& service, const QString& path,
                    const QString& interface, const QString& method);

} // namespace Kestrix
