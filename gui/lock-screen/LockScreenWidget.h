// The lock screen's logon view: the logon flow for the one user who may
// unlock, the owner of the locked session. Its forms are fixed to that
// user, its action bar has none of the greeter's pop-ups, and its one
// extra button, "Change user", asks the owner to hand the display to the
// display manager's greeter.
#pragma once

#include "logon-flow/BaseWidget.h"
#include "primitives/records/Username.h"

namespace Primitives {
class NavigationButton;
}

namespace LockScreen {

class LockScreenWidget : public BaseWidget {
    Q_OBJECT

public:
    // The managers are not owned.
    LockScreenWidget(const Username& lockedUser, Managers::LoginManager* loginManager,
                     Managers::KeyBoardManager* keyboardManager, Utils::TokenMonitor* tokenMonitor,
                     QWidget* parent = nullptr);
    ~LockScreenWidget() override;

    Primitives::NavigationButton* changeUserButton() const { return changeUserButton_; }

signals:
    void switchToGreeterRequested();

protected:
    Primitives::ActionBar* createActionBar() override;
    void addNavigationButtons() override;
    void showTokenLoginForm(const Primitives::TokenDesc& token) override;
    void showPasswordLoginForm() override;
    void showOtpLoginForm() override;

private:
    void addForm(int page, Primitives::LoginHolder* form);
    // Hides the action button for an expired certificate, warns of one
    // that expires soon.
    void showCertificateState(const Primitives::TokenDesc& token);

    Username lockedUser_;
    Primitives::NavigationButton* changeUserButton_ = nullptr;
};

} // namespace LockScreen
