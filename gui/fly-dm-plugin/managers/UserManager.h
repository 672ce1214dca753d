// The users and desktop sessions the greeter offers.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "primitives/records/Username.h"

namespace Managers {

class UserManager {
public:
    virtual ~UserManager();

    virtual QList<Username> users() = 0;
    virtual QStringList sessions() = 0;
    // The session selected at start.
    virtual QString defaultSession() = 0;
};

} // namespace Managers
