// The logon screen shared by the lock screen and the greeter: the login
// variants on the left, the chosen variant's form on the right, a progress
// page while PAM works, the failure page, and the PIN unblock and secret
// change dialogs. It checks what the user typed, proves a PIN on the token
// in a background job, hands the logon to the login manager and turns
// what comes back into pages and texts.
//
// Abstract: the subclass supplies the action bar, its extra buttons and
// the three forms. The owner constructs the subclass and calls initialize
// right after, so that the pure virtual operations reach the subclass.
// Runs on the GUI thread; only the job bodies run on the global pool.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "primitives/records/AuthTokDesc.h"
#include "primitives/records/TokenDesc.h"
#include "primitives/records/Username.h"

class QVBoxLayout;

namespace Kestrix {
class Token;
}

namespace Managers {
class KeyBoardManager;
class LoginManager;
} // namespace Managers

namespace Utils {
class TokenMonitor;
}

namespace Primitives {
class ActionBar;
class BackgroundWidget;
class ChangeAuthTokenWidget;
class DialogButton;
class DialogIssueDesc;
class LoadingStatusWidget;
class LoginHolder;
class LoginVariants;
class StackedWidget;
class UnblockPinWidget;
} // namespace Primitives

namespace Gui {
struct AdminPinJobResult;
struct UnblockJobResult;
} // namespace Gui

class BaseWidget : public QWidget {
    Q_OBJECT

public:
    enum MainPage : int {
        Login = 0,
        Loading = 1,
        ChangeSecret = 2,
        UnblockPin = 3,
        Failure = 4,
    };
    enum FormPage : int {
        Password = 0,
        PasswordOtp = 1,
        Token = 2,
    };

    // The managers are not owned; user is the account the screen is for
    // (the locked user), none in the greeter.
    BaseWidget(Managers::LoginManager* loginManager, Managers::KeyBoardManager* keyboardManager,
               Utils::TokenMonitor* tokenMonitor, std::optional<Username> user, QWidget* parent = nullptr);
    ~BaseWidget() override;

    // The second phase of construction; called once by the owner.
    void initialize();

    Primitives::LoginHolder* currentForm() const;
    Primitives::StackedWidget& mainStack() const { return *mainStack_; }
    Primitives::StackedWidget& formStack() const { return *formStack_; }
    Primitives::DialogButton& dialogButton() const { return *dialogButton_; }
    Primitives::DialogIssueDesc& issueBox() const { return *issueBox_; }
    Primitives::LoginVariants& loginVariants() const { return *loginVariants_; }
    Primitives::LoadingStatusWidget& loadingStatus() const;
    // Null while closed.
    Primitives::ChangeAuthTokenWidget* changeDialog() const { return changeDialog_; }
    Primitives::UnblockPinWidget* unblockDialog() const { return unblockDialog_; }

    void showIssueError(const QString& text);
    void showIssueWarning(const QString& text);
    void hideIssue();
    // The current form's secrets and error lines, and the issue box.
    void resetForm();
    void showMainPage(int page);

signals:
    void showErrorInAuthChange(QString error);

public slots:
    void requestLogin();
    void startUnblockPinDialog();
    void exitFromPinUnblocking();
    void checkAdminPin();
    void unblockToken();
    void onLoginFailed(QString error);
    void onPamErrorReceived(QString message);
    void showTokenLogin(Primitives::TokenDesc token);
    void showLogin();
    void showOtpLogin();
    // Holds the caller for one second while the GUI goes on.
    void waitErrorTimeout();
    void showAuthTokenChangeDialog(Username currentUser, Primitives::AuthTokDesc oldPin);
    void exitChangeAuthToken();
    // The selected token's object; null for a password variant. Throws
    // when the token is no longer present.
    std::shared_ptr<Kestrix::Token> getCurrentToken();
    void onTokenListUpdated();
    void showFailWidget(QString error);

protected:
    virtual Primitives::ActionBar* createActionBar() = 0;
    // Into rightColumn(); may set the navigation button.
    virtual void addNavigationButtons() = 0;
    // Each builds its form, adds it to formStack() under its FormPage id
    // and connects its loginRequested to requestLogin.
    virtual void showTokenLoginForm(const Primitives::TokenDesc& token) = 0;
    virtual void showPasswordLoginForm() = 0;
    virtual void showOtpLoginForm() = 0;

    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    QVBoxLayout& rightColumn() const { return *rightColumn_; }
    void setNavigationButton(QWidget* button) { navigationButton_ = button; }
    QWidget* navigationButton() const { return navigationButton_; }
    bool tokenRequired() const { return tokenRequired_; }
    const std::optional<Username>& preselectedUser() const { return user_; }
    Managers::LoginManager& loginManager() const { return *loginManager_; }
    Utils::TokenMonitor& tokenMonitor() const { return *tokenMonitor_; }
    // The secret of the last attempt that PAM refused, until a change
    // dialog takes it or a new attempt starts.
    const Primitives::AuthTokDesc& lastSecret() const { return lastSecret_; }

    void addCenteredPage(int id, QWidget* widget);
    void addBlurredBackground(QWidget* target);

private:
    void buildLoginPage();
    void buildStatusPages();
    void connectManagers();
    void showForm(int page);
    bool dialogOpen() const;
    void onDialogButtonClicked();
    void wireTimeout();
    void interruptAuthentication();
    void interruptRegeneration();
    void onSuccessLogin();

    // Dialogs.
    void onPasswordChangeRequested();
    void onSecretChangeRequested(const Username& user, const Primitives::AuthTokDesc& oldSecret,
                                 const Primitives::AuthTokDesc& newSecret);
    void checkUnblockedTokenPresent();
    void failUnblockingForGood(const QString& text);

    // Jobs.
    void startLoginJob(Primitives::LoginHolder* form, const Primitives::AuthTokDesc& secret);
    void onLoginJobFinished(std::exception_ptr error, QPointer<Primitives::LoginHolder> form, const Username& user,
                            const Primitives::AuthTokDesc& secret, const std::optional<QString>& tokenId);
    void handleLoginJobError(Primitives::LoginHolder* form);
    void onAdminPinJobFinished(const Gui::AdminPinJobResult& result, QPointer<Primitives::UnblockPinWidget> dialog);
    void onUnblockJobFinished(const Gui::UnblockJobResult& result, QPointer<Primitives::UnblockPinWidget> dialog);
    // The dialog a job was started for is still open and still working.
    bool reportsTo(const QPointer<Primitives::UnblockPinWidget>& dialog) const;
    template <typename Result, typename Job, typename Handler>
    void startJob(Job job, Handler handler);

    Primitives::StackedWidget* formStack_ = nullptr;
    QWidget* navigationButton_ = nullptr;
    QVBoxLayout* rightColumn_ = nullptr;
    QVBoxLayout* mainLayout_ = nullptr;
    Primitives::DialogButton* dialogButton_ = nullptr;
    Managers::KeyBoardManager* keyboardManager_;
    Managers::LoginManager* loginManager_;
    Utils::TokenMonitor* tokenMonitor_;
    bool tokenRequired_ = false;
    Primitives::BackgroundWidget* background_ = nullptr;
    Primitives::StackedWidget* mainStack_ = nullptr;
    Primitives::DialogIssueDesc* issueBox_ = nullptr;
    Primitives::LoginVariants* loginVariants_ = nullptr;
    Primitives::ChangeAuthTokenWidget* changeDialog_ = nullptr;
    Primitives::UnblockPinWidget* unblockDialog_ = nullptr;
    QVBoxLayout* leftColumn_ = nullptr;
    Primitives::AuthTokDesc lastSecret_;
    std::optional<std::string> unblockTokenId_;
    std::optional<Username> user_;
    std::shared_ptr<Kestrix::Token> unblockTokenObject_;
};
