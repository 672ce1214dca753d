// The greeter's action bar: the power list, the desktop-session chooser
// and the network panel in their pop-ups.
#include "fly-dm-plugin/lists/ShutdownList.h"
#include "fly-dm-plugin/lists/WindowManagerList.h"
#include "fly-dm-plugin/logon/GreeterWidget.h"
#include "fly-dm-plugin/managers/UserManager.h"
#include "fly-dm-plugin/network/Monitor.h"
#include "managers/LoginManager.h"
#include "primitives/actionbar/ActionBar.h"
#include "primitives/actionbar/NetworkList.h"
#include "primitives/look/TrToQString.h"

// Builds the bar without a parent and returns it to the caller. Each pop-up is created, wired and
// given its blurred background before the bar receives it; the session chooser may be missing, the
// power list and the network panel are there in each case.
Primitives::ActionBar* GreeterWidget::createActionBar()
{
    auto* bar = new Primitives::ActionBar;

    auto* powerList = new Primitives::ShutdownList;
    connect(powerList, &Primitives::ShutdownList::rebootButtonClicked, this, &GreeterWidget::handleReboot);
    connect(powerList, &Primitives::ShutdownList::shutdownButtonClicked, this, &GreeterWidget::handleShutdown);
    addBlurredBackground(powerList);
    bar->setShutdownPopup(powerList);

    addSessionChooser(*bar);
    addNetworkPanel(*bar);
    return bar;
}

void GreeterWidget::addSessionChooser(Primitives::ActionBar& bar)
{
    const QStringList sessions = userManager_->sessions();
    // Without sessions the bar gets no settings pop-up, and the login manager's session hint is
    // left untouched.
    if (sessions.isEmpty()) {
        return;
    }
    auto* chooser = new Primitives::WindowManagerList(sessions, userManager_->defaultSession());
    const Primitives::WindowManagerList::Item* selected = chooser->selectedItem();
    // The chooser does not announce its initial selection, so the hint is set by hand here and the
    // connection below covers later choices. With the sessions "Fly" and the default "Fly" the
    // hint is "Fly"; a default that matches no entry gives an empty hint.
    loginManager().setSessionHint(selected != nullptr ? selected->text() : QString());
    connect(chooser, &Primitives::WindowManagerList::selectedManagerChanged, &loginManager(),
            &Managers::LoginManager::setSessionHint);
    addBlurredBackground(chooser);
    bar.setSettingsPopup(chooser);
}

void GreeterWidget::addNetworkPanel(Primitives::ActionBar& bar)
{
    Utils::Network::Monitor* monitor = networkMonitor_;
    // Shown switched off until the monitor's first list.
    auto* panel = new Primitives::NetworkList({}, Primitives::WiFiState::Off, !monitor->canControlNetwork());
    // Queued: the monitor's receivers may not call it back while it
    // publishes.
    connect(panel, &Primitives::NetworkList::selectedNetworkChanged, monitor, &Utils::Network::Monitor::toggleConnection,
            Qt::QueuedConnection);
    connect(panel, &Primitives::NetworkList::wifiSwitchChanged, monitor, &Utils::Network::Monitor::toggleWiFi,
            Qt::QueuedConnection);
    // Connected before the monitor is started, so that the first published list already finds the
    // panel listening.
    connect(monitor, &Utils::Network::Monitor::networkListIsUpdated, panel, &Primitives::NetworkList::update);
    // An unavailable monitor is not started, and the panel shows an error instead. The Wi-Fi
    // switch has a permission of its own, apart from the network control asked for when the panel
    // was made, so it can be disabled alone.
    if (monitor->isAvailable()) {
        monitor->start();
        if (!monitor->canToggleWiFi()) {
            panel->disableWifiTumbler();
        }
    } else {
        panel->setErrorMsg(Kestrix::trToQString("Network manager isn't available"));
    }
    addBlurredBackground(panel);
    bar.setNetworkList(panel);
}
