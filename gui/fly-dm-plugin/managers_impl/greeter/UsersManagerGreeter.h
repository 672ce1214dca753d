// The display manager's user list as the greeter's user manager. The
// greeter offers one desktop session of its own, whatever the display
// manager has.
#pragma once

#include "fly-dm-plugin/managers/UserManager.h"

class UsersManager;

namespace Managers {

class UsersManagerGreeter final : public UserManager {
public:
    // Does not own the display manager's manager, which outlives it.
    explicit UsersManagerGreeter(UsersManager* users);

    // Every login name in the display manager's order, split at the at sign.
    QList<Username> users() override;
    QStringList sessions() override;
    QString defaultSession() override;

private:
    UsersManager* users_;
};

} // namespace Managers
