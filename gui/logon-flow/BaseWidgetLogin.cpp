// A logon attempt: the entry checks, the time-out of the attempt, and what
// PAM's outcome shows.
#include <QEventLoop>
#include <QTimer>

#include "core/Logger.h"
#include "core/Translate.h"
#include "logon-flow/BaseWidget.h"
#include "logon-flow/SecretWipe.h"
#include "managers/LoginManager.h"
#include "primitives/containers/StackedWidget.h"
#include "primitives/dialogs/ChangeAuthTokenWidget.h"
#include "primitives/dialogs/LoaderWidget.h"
#include "primitives/dialogs/PressAnyKeyDialog.h"
#include "primitives/dialogs/StatusWidget.h"
#include "primitives/login/LoginHolder.h"
#include "primitives/login/LoginVariants.h"
#include "primitives/look/TrToQString.h"

using Kestrix::trToQString;

namespace {

constexpr const char* kAuthenticationTimeout =
    "Authentication took longer than expected and was terminated. Please try again";
constexpr const char* kRegenerationTimeout =
    "Strong password regeneration took longer than expected and was terminated. Please try again";
constexpr const char* kRegenerationFailed = "Strong password regeneration failed";

// The texts after which the attempt cannot go on: the failure page.
bool endsOnFailurePage(const QString& message)
{
    const std::string text = message.toStdString();
    return Utils::matchesTranslated(text, kRegenerationFailed) || Utils::matchesTranslated(text, kRegenerationTimeout) ||
           Utils::matchesTranslated(text, kAuthenticationTimeout);
}

} // namespace

void BaseWidget::requestLogin()
{
    Primitives::LoginHolder* form = currentForm();
    if (form == nullptr) {
        return;
    }
    form->hideErrors();
    hideIssue();
    if (form->login().isEmpty()) {
        showMainPage(Login);
        form->showLoginError(trToQString("Enter login"));
        return;
    }
    const Primitives::AuthTokDesc secret = form->authTokDesc();
    if (secret.secret.empty()) {
        showMainPage(Login);
        form->showPasswordError(
            trToQString(secret.type == Primitives::Password ? "Enter password" : "Enter PIN-code"));
        return;
    }
    if (secret.otp && secret.otp->empty()) {
        showMainPage(Login);
        form->showOtpError(trToQString("Enter OTP"));
        return;
    }
    // A new attempt: the secret PAM refused before is of no further use.
    Gui::wipe(lastSecret_);
    wireTimeout();
    showMainPage(Loading);

    startLoginJob(form, secret);
}

// One budget per attempt: the connections change with what PAM reports,
// the timer started when the loading page was shown is never restarted.
void BaseWidget::wireTimeout()
{
    Primitives::LoadingStatusWidget* status = &loadingStatus();
    status->indicator().setText(QString());
    disconnect(status, &Primitives::LoadingStatusWidget::timeout, nullptr, nullptr);
    disconnect(loginManager_, &Managers::LoginManager::strongPasswordStatusChanged, nullptr, nullptr);
    disconnect(loginManager_, &Managers::LoginManager::tokenTouchRequested, nullptr, nullptr);
    connect(status, &Primitives::LoadingStatusWidget::timeout, this, &BaseWidget::interruptAuthentication);
    connect(loginManager_, &Managers::LoginManager::strongPasswordStatusChanged, this, [this, status](bool valid) {
        disconnect(status, &Primitives::LoadingStatusWidget::timeout, nullptr, nullptr);
        connect(status, &Primitives::LoadingStatusWidget::timeout, this,
                valid ? &BaseWidget::interruptAuthentication : &BaseWidget::interruptRegeneration);
    });
    connect(loginManager_, &Managers::LoginManager::tokenTouchRequested, this, [this, status] {
        status->indicator().setText(trToQString("Touch the token when the LED starts blinking rapidly"));
        disconnect(status, &Primitives::LoadingStatusWidget::timeout, nullptr, nullptr);
        connect(status, &Primitives::LoadingStatusWidget::timeout, this, &BaseWidget::interruptAuthentication);
    });
}

void BaseWidget::interruptAuthentication()
{
    loginManager_->interrupt(trToQString(kAuthenticationTimeout));
}

void BaseWidget::interruptRegeneration()
{
    Kestrix::logger().logError(kRegenerationTimeout);
    loginManager_->interrupt(trToQString(kRegenerationTimeout));
}

void BaseWidget::waitErrorTimeout()
{
    QEventLoop loop;
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
}

void BaseWidget::onSuccessLogin()
{
    hideIssue();
    // Nothing is left to time out: a late time-out must not turn the
    // accepted logon into a failure page.
    Primitives::LoadingStatusWidget& status = loadingStatus();
    status.stopTimer();
    disconnect(&status, &Primitives::LoadingStatusWidget::timeout, nullptr, nullptr);
    if (mainStack_->currentPage() == ChangeSecret && changeDialog_ != nullptr) {
        changeDialog_->succeed();
        PressAnyKeyDialog::waitForAnyKey();
    }
    loginManager_->finishLogin();
}

void BaseWidget::onLoginFailed(QString error)
{
    if (changeDialog_ == nullptr) {
        onPamErrorReceived(error);
        // The attempt is over: no change request of it can come to take
        // the refused secret any more.
        Gui::wipe(lastSecret_);
        return;
    }
    if (error.isEmpty()) {
        error = trToQString(loginVariants().selectedToken() ? "Couldn't change PIN-code" : "Couldn't change password");
    }
    // Waits for a key and ends the dialog through its finished signal;
    // closing it here as well is then a no-op.
    changeDialog_->showFinalError(error);
    exitChangeAuthToken();
}

void BaseWidget::onPamErrorReceived(QString message)
{
    waitErrorTimeout();
    const bool secretChange = mainStack_->currentPage() == ChangeSecret;
    if (message.isEmpty()) {
        const bool token = loginVariants().selectedToken().has_value();
        if (secretChange) {
            message = trToQString(token ? "Couldn't change PIN-code" : "Couldn't change password");
        } else {
            message = trToQString(token ? "An unknown error has occurred" : "Incorrect login or password");
        }
    }
    if (endsOnFailurePage(message)) {
        showFailWidget(message);
        if (secretChange) {
            exitChangeAuthToken();
        }
        return;
    }
    if (secretChange) {
        emit showErrorInAuthChange(message);
        return;
    }
    Primitives::LoginHolder* form = currentForm();
    if (form != nullptr) {
        lastSecret_ = form->authTokDesc();
        form->clearPasswords();
    }
    if (mainStack_->currentPage() != Failure) {
        showMainPage(Login);
    }
    showIssueError(message);
    if (form != nullptr) {
        form->focusPassword();
    }
}

void BaseWidget::showFailWidget(QString error)
{
    mainStack_->page(Failure)->findChild<Primitives::StatusWidget*>()->indicator().setText(error);
    showMainPage(Failure);
}
