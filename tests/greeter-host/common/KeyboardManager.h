// The keyboard layout of the login screen.
#pragma once

#include <QString>

#include "Manager.h"

class KeyboardManager : public Manager {
    Q_OBJECT

public:
    using Manager::Manager;
    ~KeyboardManager() override;

    virtual QString getCurrentLayout() const = 0;
    // Makes the next layout active; layoutChanged follows.
    virtual void changeLayout() = 0;

signals:
    void layoutChanged(const QString& layout);
};
