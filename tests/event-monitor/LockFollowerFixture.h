// The fixture of the lock-state follower's tests: the real monitor on a
// desktop of the test's choice, with the stub programs first on PATH.
#pragma once

#include <functional>
#include <iostream>

#include "DesktopStubs.h"
#include "MonitorSession.h"
#include "core/GlobalConfig.h"
#include "pkcs11/Cryptoki.h"

namespace MonitorTest {

// Long enough for a few polls and for the waits of a sequence to end.
constexpr auto kSettle = 2500ms;
constexpr const char* kGnome = "gnome-screensaver-command";

class LockFollower : public MonitorSession {
protected:
    void SetUp() override
    {
        MonitorSession::SetUp();
        stubs_.addDmTool();
        stubs_.addScreenSaverCommand(kGnome);
    }

    // The host's "system_gui": true means no display-manager lock.
    static void setSystemGui(bool systemGui)
    {
        Kestrix::GlobalConfig config;
        config.systemGui = systemGui;
        config.save();
    }

    KestrixTest::Program& startOnDesktop(const std::string& desktop, std::map<std::string, std::string> changes = {})
    {
        changes.emplace("PATH", stubs_.path());
        changes.emplace("XDG_CURRENT_DESKTOP", desktop);
        changes.emplace("XDG_SESSION_PATH", kDisplayManagerSessionPath);
        return startMonitor(changes);
    }

    // The token of the logon is watched by a running monitor.
    Library& watchedToken(const std::string& desktop, std::map<std::string, std::string> changes = {})
    {
        Library& library = addMakerLibrary();
        leaveLoginInfo(DisconnectAction::Lock);
        startOnDesktop(desktop, std::move(changes));
        EXPECT_TRUE(waitFor("Found target slot"));
        return library;
    }

    // Whether pulling the token now locks the session; the token is put
    // back afterwards.
    bool pullLocks(Library& library)
    {
        const std::size_t before = locks().size();
        library.tokens().remove(0);
        const bool locked = waitForLocks(before + 1, 3s);
        library.tokens().insert(0, "logon");
        std::this_thread::sleep_for(500ms);
        return locked;
    }

    DesktopStubs stubs_;
};

} // namespace MonitorTest
