// The greeter's logon screen: the shared logon flow with what only a login
// screen has. No user is preselected; the password forms offer the display
// manager's users that may log on with a password, the token form every
// user of the token, and the action bar the power list, the desktop-session
// chooser and the network panel.
//
// It owns none of the managers or monitors it is given: the theme widget
// owns or parents them and outlives every use.
#pragma once

#include <QList>

#include "logon-flow/BaseWidget.h"
#include "primitives/records/Username.h"

namespace Managers {
class PowerOffManager;
class UserManager;
} // namespace Managers

namespace Utils::Network {
class Monitor;
}

class GreeterWidget : public BaseWidget {
    Q_OBJECT

public:
    // The owner calls BaseWidget::initialize right after.
    GreeterWidget(Managers::LoginManager* loginManager, Managers::KeyBoardManager* keyboardManager,
                  Managers::UserManager* userManager, Managers::PowerOffManager* powerOffManager,
                  Utils::TokenMonitor* tokenMonitor, Utils::Network::Monitor* networkMonitor,
                  QWidget* parent = nullptr);

    // The users without a host record and those whose record allows a
    // password besides the certificate, in the display manager's order.
    QList<Username> passwordUsers();

public slots:
    void handleShutdown();
    void handleReboot();

protected:
    Primitives::ActionBar* createActionBar() override;
    void addNavigationButtons() override;
    void showTokenLoginForm(const Primitives::TokenDesc& token) override;
    void showPasswordLoginForm() override;
    void showOtpLoginForm() override;

private:
    void addSessionChooser(Primitives::ActionBar& bar);
    void addNetworkPanel(Primitives::ActionBar& bar);
    void addForm(int page, Primitives::LoginHolder* form);

    Managers::PowerOffManager* powerOffManager_;
    Managers::UserManager* userManager_;
    Utils::Network::Monitor* networkMonitor_;
};
