// The login session as logind keeps it, over the system bus: its lock
// hints, its state, and its Lock and Unlock signals.
#pragma once

#include <QObject>

#include <memory>
#include <string>

#include "RemoteObject.h"

namespace Kestrix {

// What a read of the session's lock hints found. A hint that cannot be read
// says nothing: neither locked nor open.
struct LockHints {
    bool readable = false;
    bool locked = false;
    bool idle = false;

    bool any() const noexcept { return locked || idle; }
};

class Logind : public QObject {
    Q_OBJECT
public:
    // Finds the session's object through logind's manager and binds its
    // signals; throws KestrixException when any of it fails. Signals come
    // only from the owner of logind's name: another client sending them on
    // the session's path is not heard.
    explicit Logind(const std::string& sessionId);
    ~Logind() override;

    // LockedHint, and IdleHint only when LockedHint is not set.
    LockHints lockHints() const;
    // False only when the session's State reads "closing"; a State that
    // cannot be read leaves the session alive.
    bool isAlive() const;

signals:
    void lockRequested();
    void unlockRequested();

private:
    std::unique_ptr<RemoteObject> session_;
};

} // namespace Kestrix
