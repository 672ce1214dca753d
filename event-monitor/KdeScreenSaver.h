// The screen-saver service on the session bus (KDE's): read, never driven.
#pragma once

#include <memory>

#include "RemoteObject.h"
#include "ScreenSaver.h"

namespace Kestrix {

class KdeScreenSaver : public ScreenSaver {
public:
    // Throws KestrixException when the session bus or the service cannot
    // be reached.
    KdeScreenSaver();

    // GetActive; an error reply is Unknown.
    ScreenSaverState state() const override;
    bool canControl() const override { return false; }
    void lock() const override {}
    void unlock() const override {}

private:
    std::unique_ptr<RemoteObject> service_;
};

} // namespace Kestrix
