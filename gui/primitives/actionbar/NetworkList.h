// The greeter's network panel: a Wi-Fi switch above the host's connections
// grouped by kind. It only shows and asks: the network monitor supplies the
// lists through update and carries out what the signals request.
#pragma once

#include <QPointer>

#include "primitives/buttons/Switch.h"
#include "primitives/containers/TrayList.h"
#include "primitives/records/Network.h"
#include "primitives/text/Label.h"

namespace Primitives {

class NetworkItem;

class NetworkList : public TrayList {
    Q_OBJECT

public:
    NetworkList(const ConnectionList& networks, WiFiState wifiState, bool networkChangeUnavailable,
                QWidget* parent = nullptr);

    bool isOnline() const { return online_; }
    // Null once setErrorMsg took the header away.
    Switch* wifiSwitch() const { return wifiSwitch_; }
    Label* wifiLabel() const { return wifiLabel_; }

signals:
    // Bring the named connection up (checked) or down.
    void selectedNetworkChanged(QString network, bool checked);
    void wifiSwitchChanged(bool checked);
    void networkStateChanged(bool online);

public slots:
    void update(const Primitives::ConnectionList& networkList, Primitives::WiFiState wifiNewState);
    // The panel becomes this message alone.
    void setErrorMsg(const QString& errMsg);
    void disableWifiTumbler();

private:
    void applyWifiState(WiFiState state);
    void showMessage(const QString& text);
    void fillGroups(const ConnectionList& networks);
    void onItemClicked(NetworkItem& item);
    void finishRebuild(bool online);

    QPointer<Switch> wifiSwitch_;
    QPointer<Label> wifiLabel_;
    bool wifiSwitchAllowed_ = true;
    bool online_ = false;
    bool networkChangeUnavailable_;
};

} // namespace Primitives
