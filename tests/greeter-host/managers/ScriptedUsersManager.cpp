/*
 * Turns the logins into User records once; users() logs the call before it throws a set failure,
 * so failed calls are recorded too.
 */
#include "ScriptedUsersManager.h"

#include <stdexcept>

namespace GreeterHost {

ScriptedUsersManager::ScriptedUsersManager(const QStringList& logins, CallLog& log) : log_(log)
{
    for (const QString& login : logins) {
        users_.append(User{login});
    }
}

QList<UsersManager::User> ScriptedUsersManager::users() const
{
    log_.add("users");
    if (failure_) {
        throw std::runtime_error(*failure_);
    }
    return users_;
}

} // namespace GreeterHost
