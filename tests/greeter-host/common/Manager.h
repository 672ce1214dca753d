// The display manager's greeter managers share this base, under which
// GreeterManagers hands them out; the greeter finds each one's class with
// dynamic_cast.
#pragma once

#include <QObject>

class Manager : public QObject {
    Q_OBJECT

public:
    explicit Manager(QObject* parent = nullptr);
    // Out of line: the type information lives in this library, so that a
    // cast made in a plug-in agrees with the host's managers.
    ~Manager() override;
};
