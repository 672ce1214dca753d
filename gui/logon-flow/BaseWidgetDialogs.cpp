// The PIN unblock dialog and the secret change dialog: opening, wiring,
// closing, and the removal of the token being unblocked.
#include "core/CurrentException.h"
#include "core/Logger.h"
#include "logon-flow/BaseWidget.h"
#include "logon-flow/SecretWipe.h"
#include "managers/LoginManager.h"
#include "primitives/containers/StackedWidget.h"
#include "primitives/dialogs/ChangeAuthTokenWidget.h"
#include "primitives/dialogs/PressAnyKeyDialog.h"
#include "primitives/dialogs/UnblockPinWidget.h"
#include "primitives/login/LoginHolder.h"
#include "primitives/login/LoginVariants.h"
#include "primitives/look/TrToQString.h"
#include "utils/TokenMonitor.h"

using Kestrix::trToQString;

namespace {

constexpr const char* kTokenGone =
    "PIN-code has not been unblocked.\nThe device might have been disconnected\nor is not working properly";

} // namespace

// The order matters: the dialog pointer and the token id are set before the token object is looked
// up, because a failed lookup goes to failUnblockingForGood, which shows its text on the dialog
// that is already open.
void BaseWidget::startUnblockPinDialog()
{
    if (mainStack_->currentPage() == UnblockPin || unblockDialog_ != nullptr) {
        return;
    }
    const std::optional<Primitives::TokenDesc> selected = loginVariants_->selectedToken();
    if (!selected) {
        return;
    }
    unblockDialog_ = new Primitives::UnblockPinWidget;
    // The id is kept apart from the token object. checkUnblockedTokenPresent looks it up in the
    // monitor, and reportsTo takes an empty id as the sign that the dialog is ending.
    unblockTokenId_ = selected->id.toStdString();
    addCenteredPage(UnblockPin, unblockDialog_);
    connect(unblockDialog_, &Primitives::UnblockPinWidget::adminPinEntered, this, &BaseWidget::checkAdminPin);
    connect(unblockDialog_, &Primitives::UnblockPinWidget::newUserPinEntered, this, &BaseWidget::unblockToken);
    connect(unblockDialog_, &Primitives::UnblockPinWidget::timeout, this, &BaseWidget::exitFromPinUnblocking);
    connect(unblockDialog_, &Primitives::UnblockPinWidget::closeButtonClicked, this,
            &BaseWidget::exitFromPinUnblocking);
    connect(unblockDialog_, &Primitives::UnblockPinWidget::okButtonClicked, this, &BaseWidget::exitFromPinUnblocking);
    showMainPage(UnblockPin);
    try {
        unblockTokenObject_ = getCurrentToken();
    } catch (...) {
        // Gone at this very moment: the jobs would have no token to work on.
        Kestrix::logger().logError(Kestrix::appendExceptionText("Can't find the token to unblock", ": "));
        failUnblockingForGood(trToQString(kTokenGone));
    }
}

// Ends the dialog with a text that allows no retry, waits for a key and closes it. With the id
// reset first, checkUnblockedTokenPresent returns early and reportsTo answers false, so neither
// can start a second ending during the wait.
void BaseWidget::failUnblockingForGood(const QString& text)
{
    const QPointer<Primitives::UnblockPinWidget> dialog = unblockDialog_;
    // The dialog is ending: token list updates and job results that come
    // during the key wait leave it alone.
    unblockTokenId_.reset();
    if (dialog) {
        dialog->useFinalFailurePage();
        dialog->showFailure(text);
        PressAnyKeyDialog::waitForAnyKey();
    }
    exitFromPinUnblocking();
}

// May be called more than once for one dialog: if the close button ends it during the key wait in
// failUnblockingForGood, the call that follows the wait finds a null pointer and returns.
void BaseWidget::exitFromPinUnblocking()
{
    if (unblockDialog_ == nullptr) {
        return;
    }
    if (const std::optional<Primitives::TokenDesc> selected = loginVariants_->selectedToken()) {
        showTokenLogin(*selected);
    }
    showMainPage(Login);
    mainStack_->removePage(UnblockPin);
    // Null must follow the removal of the page: it lets startUnblockPinDialog build a new dialog
    // and makes reportsTo turn away results of jobs started for this one.
    unblockDialog_ = nullptr;
    unblockTokenId_.reset();
    if (Primitives::LoginHolder* form = currentForm()) {
        form->setFocus(Qt::OtherFocusReason);
    }
    // Drops only this widget's share of the token; a job still running holds its own shared
    // pointer, so the object lives until that job is done.
    unblockTokenObject_.reset();
}

void BaseWidget::checkUnblockedTokenPresent()
{
    if (mainStack_->currentPage() != UnblockPin || !unblockTokenId_ ||
        tokenMonitor_->hasToken(QString::fromStdString(*unblockTokenId_))) {
        return;
    }
    // A token pulled out after the success page is no failure, so the dialog just closes; before
    // that page the user is told that the PIN was not unblocked.
    if (unblockDialog_ != nullptr && !unblockDialog_->isSuccessShown()) {
        failUnblockingForGood(trToQString(kTokenGone));
        return;
    }
    exitFromPinUnblocking();
}

void BaseWidget::onPasswordChangeRequested()
{
    Primitives::LoginHolder* form = currentForm();
    const QString login = form != nullptr ? form->login() : QString();
    Primitives::AuthTokDesc secret = form != nullptr ? form->authTokDesc() : Primitives::AuthTokDesc{};
    // The box was emptied after an earlier PAM error: the secret entered
    // last is the current one.
    if (secret.secret.empty() && !lastSecret_.secret.empty()) {
        secret = lastSecret_;
    }
    showAuthTokenChangeDialog(Username(login), secret);
    // The dialog took its copy of the secret by value in the call above, so the stored one can be
    // wiped now, but not earlier.
    Gui::wipe(lastSecret_);
}

void BaseWidget::showAuthTokenChangeDialog(Username currentUser, Primitives::AuthTokDesc oldPin)
{
    if (mainStack_->currentPage() == ChangeSecret || changeDialog_ != nullptr) {
        return;
    }
    changeDialog_ = new Primitives::ChangeAuthTokenWidget(oldPin.type, oldPin.otp.has_value());
    addCenteredPage(ChangeSecret, changeDialog_);
    showMainPage(ChangeSecret);
    connect(changeDialog_, &Primitives::ChangeAuthTokenWidget::timeout, this, &BaseWidget::exitChangeAuthToken);
    connect(changeDialog_, &Primitives::ChangeAuthTokenWidget::finished, this, &BaseWidget::exitChangeAuthToken);
    // The copies live in the connection, so they go with the dialog.
    connect(changeDialog_, &Primitives::ChangeAuthTokenWidget::authTokChangeRequested, this,
            [this, currentUser, oldPin](const Primitives::AuthTokDesc& newSecret) {
                onSecretChangeRequested(currentUser, oldPin, newSecret);
            });
    connect(this, &BaseWidget::showErrorInAuthChange, changeDialog_, &Primitives::ChangeAuthTokenWidget::fail);
}

void BaseWidget::onSecretChangeRequested(const Username& user, const Primitives::AuthTokDesc& oldSecret,
                                         const Primitives::AuthTokDesc& newSecret)
{
    // A one-time password cannot serve both as old and as new: with 123456 in both places the
    // dialog shows the OTP error and the login manager is not called. If either side has no OTP,
    // the check is skipped.
    if (oldSecret.otp && newSecret.otp && *oldSecret.otp == *newSecret.otp) {
        if (changeDialog_ != nullptr) {
            changeDialog_->failOtp(trToQString("Wait until a new OTP is generated, then enter it"));
        }
        return;
    }
    loginManager_->changeAuthTok(user, oldSecret, newSecret);
}

void BaseWidget::exitChangeAuthToken()
{
    // The dialog's time-out ends it through finished as well.
    if (changeDialog_ == nullptr) {
        return;
    }
    resetForm();
    showMainPage(Login);
    mainStack_->removePage(ChangeSecret);
    // Cleared before the change is cancelled, so an onLoginFailed that arrives from here on takes
    // the ordinary logon path and does not reach for the removed dialog.
    changeDialog_ = nullptr;
    loginManager_->cancelAuthTokChange();
    if (Primitives::LoginHolder* form = currentForm()) {
        form->setFocus(Qt::OtherFocusReason);
    }
}
