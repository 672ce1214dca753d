// The greeter's logon widget in the test sandbox: the stand-in display
// manager's scripted users and recording shutdown managers behind the
// greeter's real adapters, the real login manager over the scripted PAM
// driver, the real token monitor over copies of the test token module, the
// real network monitor, and the host's real records.
#pragma once

// Before every Qt header (see MonitorFixture.h).
#include "../../tokenmonitor/MonitorFixture.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QPointer>
#include <QStringList>

#include "CallLog.h"
#include "CaseName.h"
#include "OneLayoutKeyboard.h"
#include "RecordingShutdownManager.h"
#include "ScriptedPamManager.h"
#include "ScriptedUsersManager.h"
#include "fly-dm-plugin/logon/GreeterWidget.h"
#include "fly-dm-plugin/managers_impl/greeter/PowerOffManagerGreeter.h"
#include "fly-dm-plugin/managers_impl/greeter/UsersManagerGreeter.h"
#include "fly-dm-plugin/network/Monitor.h"
#include "managers/KeyBoardManager.h"
#include "managers/LoginManager.h"

namespace GreeterTest {

// Table cases show their names in test reports.
using KestrixTest::CaseName;
using MonitorTest::PrintTo;

class GreeterFixture : public MonitorTest::MonitorFixture {
protected:
    void TearDown() override;

    // The display manager offers the logins (or throws usersFailure_);
    // another user manager may stand in for the adapter. A network monitor
    // made before is kept.
    GreeterWidget& makeWidget(const QStringList& logins, Managers::UserManager* userManager = nullptr);
    GreeterWidget& widget() { return *widget_; }
    KestrixTest::ScriptedPamManager& driver() { return *driver_; }
    GreeterHost::ScriptedUsersManager& displayManagerUsers() { return *displayManagerUsers_; }

    // The display manager's calls, and the logins the current form offers.
    const std::vector<std::string>& displayManagerCalls() const { return calls_.calls(); }
    QStringList offeredLogins();

    // The action bar's pop-up of that class: a window of its own.
    template <typename Popup>
    static Popup* popup()
    {
        Popup* found = nullptr;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* candidate = qobject_cast<Popup*>(window)) {
                found = candidate;
            }
        }
        return found;
    }

    static bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 20000);

    GreeterHost::CallLog calls_;
    std::optional<std::string> usersFailure_;
    std::unique_ptr<GreeterHost::ScriptedUsersManager> displayManagerUsers_;
    GreeterHost::RecordingShutdownManager displayManagerShutdown_{calls_};
    std::unique_ptr<Managers::UsersManagerGreeter> users_;
    std::unique_ptr<Managers::PowerOffManagerGreeter> powerOff_;
    KestrixTest::OneLayoutKeyboard keyboard_;
    KestrixTest::ScriptedPamManager* driver_ = nullptr;
    std::unique_ptr<Managers::LoginManager> loginManager_;
    std::unique_ptr<Utils::Network::Monitor> network_;
    QPointer<GreeterWidget> widget_;
};

} // namespace GreeterTest
