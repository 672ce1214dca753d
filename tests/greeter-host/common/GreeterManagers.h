// The display manager's managers, by key ("users", "shutdown", "keyboard",
// "localAuth"), as a greeter theme receives them. It does not own them.
#pragma once

#include <QHash>
#include <QString>

class Manager;

class GreeterManagers {
public:
    GreeterManagers();
    GreeterManagers(const GreeterManagers&) = delete;
    GreeterManagers& operator=(const GreeterManagers&) = delete;
    ~GreeterManagers();

    // Replaces what the key held.
    void add(const QString& key, Manager* manager);
    // Null when nothing is registered under the key.
    Manager* get(const QString& key) const;

private:
    QHash<QString, Manager*> managers_;
};
