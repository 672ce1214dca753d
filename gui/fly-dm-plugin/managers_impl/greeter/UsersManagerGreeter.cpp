/*
 * Builds the user list anew from the display manager on each call, and answers both session
 * questions from one constant, so the default always matches the single entry by exact text.
 */
#include "fly-dm-plugin/managers_impl/greeter/UsersManagerGreeter.h"

#include <UsersManager.h>

namespace Managers {
namespace {

const QString kSession = QStringLiteral("Fly");

} // namespace

UsersManagerGreeter::UsersManagerGreeter(UsersManager* users) : users_(users) {}

QList<Username> UsersManagerGreeter::users()
{
    QList<Username> result;
    for (const auto& user : users_->users()) {
        result.append(Username(user.login));
    }
    return result;
}

QStringList UsersManagerGreeter::sessions() { return {kSession}; }

QString UsersManagerGreeter::defaultSession() { return kSession; }

} // namespace Managers
