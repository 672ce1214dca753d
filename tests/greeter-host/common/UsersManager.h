// The users offered at the login screen.
#pragma once

#include <QList>
#include <QString>

#include "Manager.h"

class UsersManager : public Manager {
    Q_OBJECT

public:
    struct User {
        QString login;
    };

    using Manager::Manager;
    ~UsersManager() override;

    virtual QList<User> users() const = 0;
};
