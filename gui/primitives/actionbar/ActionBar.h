// The row of small controls at the top right of both logon screens: clock,
// keyboard layout, theme switch and, on the greeter, the pop-up buttons of
// the network panel, the session chooser and the shutdown list. The owner
// sets the parts it has, then calls build once.
#pragma once

#include <QWidget>

namespace Primitives {

class NetworkList;
class PopupButton;

class ActionBar : public QWidget {
    Q_OBJECT

public:
    explicit ActionBar(QWidget* parent = nullptr);

    void build();
    void onNetworkStateChanged(bool online);

    // Set before build; any may stay unset. The bar takes them over.
    void setKeyboardLayoutWidget(QWidget* widget) { keyboardLayoutWidget_ = widget; }
    void setNetworkList(NetworkList* list) { networkList_ = list; }
    void setSettingsPopup(QWidget* popup) { settingsPopup_ = popup; }
    void setShutdownPopup(QWidget* popup) { shutdownPopup_ = popup; }

    PopupButton* networkButton() const { return networkButton_; }

private:
    QWidget* keyboardLayoutWidget_ = nullptr;
    QWidget* shutdownPopup_ = nullptr;
    NetworkList* networkList_ = nullptr;
    QWidget* settingsPopup_ = nullptr;
    PopupButton* networkButton_ = nullptr;
};

} // namespace Primitives
