// A user list the host is given, or a failure it is told to throw.
#pragma once

#include <optional>
#include <string>

#include <QStringList>
#include <UsersManager.h>

#include "CallLog.h"

namespace GreeterHost {

class ScriptedUsersManager final : public UsersManager {
public:
    ScriptedUsersManager(const QStringList& logins, CallLog& log);

    // users() throws std::runtime_error with the text from now on.
    void failWith(std::string message) { failure_ = std::move(message); }

    QList<User> users() const override;

private:
    QList<User> users_;
    std::optional<std::string> failure_;
    CallLog& log_;
};

} // namespace GreeterHost
