// The lock screen's main window: the logon view of the locked user on the
// main screen. Made black and empty, so that it covers the screen at once;
// the logon view and the lock screen's managers (the token monitor, the
// keyboard layouts, the PAM driver inside the conversation interpreter),
// whose set-up takes its time, come once the screens are covered. It takes
// them down in an order that lets the token monitor's slot threads and the
// PAM helper end first.
#pragma once

#include <functional>
#include <memory>

#include <QWidget>

#include "primitives/records/Username.h"

namespace Managers {
class KeyBoardManager;
class LoginManager;
} // namespace Managers

namespace Utils {
class TokenMonitor;
}

namespace LockScreen {

class LockScreenWidget;
class ReserveRequest;

class MainWindow : public QWidget {
    Q_OBJECT

public:
    // The unlock is called once the user's own good answer was shown.
    explicit MainWindow(std::function<void()> unlock, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Builds the managers and the logon view. Throws "Couldn't get passwd
    // info" when the real uid has no account.
    void buildLogonView();
    // While another client has the keyboard the logon view is not shown:
    // what is typed goes to that client.
    void setViewUsable(bool usable);

    // Null before buildLogonView.
    LockScreenWidget* view() const { return view_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // A lock window never closes: only the unlock ends the run.
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<void()> unlock_;
    bool viewUsable_ = false;
    std::unique_ptr<Managers::KeyBoardManager> keyboardManager_;
    std::unique_ptr<Managers::LoginManager> loginManager_;
    Utils::TokenMonitor* tokenMonitor_ = nullptr;
    LockScreenWidget* view_ = nullptr;
    ReserveRequest* reserve_ = nullptr;
};

// The account of the real uid, as the logon view names it.
Username lockedUser();

} // namespace LockScreen
