// The lock screen's main window: the logon view of the locked user on the
// main screen. It builds the lock screen's managers (the token monitor, the
// keyboard layouts, the PAM driver inside the conversation interpreter) and
// takes them down in an order that lets the token monitor's slot threads
// and the PAM helper end first.
#pragma once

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

class MainWindow : public QWidget {
    Q_OBJECT

public:
    // Throws "Couldn't get passwd info" when the real uid has no account.
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    LockScreenWidget& view() const { return *view_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::unique_ptr<Managers::KeyBoardManager> keyboardManager_;
    std::unique_ptr<Managers::LoginManager> loginManager_;
    Utils::TokenMonitor* tokenMonitor_ = nullptr;
    LockScreenWidget* view_ = nullptr;
};

// The account of the real uid, as the logon view names it.
Username lockedUser();

} // namespace LockScreen
