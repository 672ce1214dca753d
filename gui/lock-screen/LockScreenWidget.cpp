/*
 * Fills in the hooks of the shared logon flow for a single fixed user. Each form is built with
 * that user's name, put on its page of the form stack and wired to the base's login request, so
 * the three kinds of logon take the same path. The token form also looks up how long the user's
 * certificate lasts and adjusts the view to it.
 */
#include "lock-screen/LockScreenWidget.h"

#include <optional>
#include <string>

#include <QVBoxLayout>

#include "core/CertificateExpiry.h"
#include "primitives/actionbar/ActionBar.h"
#include "primitives/buttons/DialogButton.h"
#include "primitives/buttons/NavigationButton.h"
#include "primitives/containers/StackedWidget.h"
#include "primitives/login/LoginHolder.h"
#include "primitives/look/GuiParams.h"

namespace LockScreen {

// The base gets the parameter, not lockedUser_, because members are initialised only after the
// base class.
LockScreenWidget::LockScreenWidget(const Username& lockedUser, Managers::LoginManager* loginManager,
                                   Managers::KeyBoardManager* keyboardManager, Utils::TokenMonitor* tokenMonitor,
                                   QWidget* parent)
    : BaseWidget(loginManager, keyboardManager, tokenMonitor, lockedUser, parent), lockedUser_(lockedUser)
{
}

LockScreenWidget::~LockScreenWidget() = default;

Primitives::ActionBar* LockScreenWidget::createActionBar()
{
    return new Primitives::ActionBar;
}

// changeUserButton_ stays null until this has run, and so does what changeUserButton() returns.
void LockScreenWidget::addNavigationButtons()
{
    changeUserButton_ = new Primitives::NavigationButton(Primitives::NavigationButton::ChangeUser);
    rightColumn().addSpacing(GuiParams::scaled(4));
    rightColumn().addWidget(changeUserButton_, 0, Qt::AlignHCenter);
    connect(changeUserButton_, &Primitives::NavigationButton::clicked, this,
            &LockScreenWidget::switchToGreeterRequested);
}

void LockScreenWidget::addForm(int page, Primitives::LoginHolder* form)
{
    formStack().addPage(page, form);
    connect(form, &Primitives::LoginHolder::loginRequested, this, &BaseWidget::requestLogin);
}

void LockScreenWidget::showPasswordLoginForm()
{
    addForm(Password, Primitives::LoginHolder::createUserPasswordForm(lockedUser_.toString(), tokenRequired()));
}

void LockScreenWidget::showOtpLoginForm()
{
    addForm(PasswordOtp, Primitives::LoginHolder::createUserPasswordOtpForm(lockedUser_.toString(), tokenRequired()));
}

void LockScreenWidget::showTokenLoginForm(const Primitives::TokenDesc& token)
{
    addForm(Token, Primitives::LoginHolder::createUserTokenForm(token, lockedUser_.toString()));
    showCertificateState(token);
}

void LockScreenWidget::showCertificateState(const Primitives::TokenDesc& token)
{
    // A lookup with constFind tells a token with no entry for this user, which changes nothing,
    // from an entry of 0 days, which goes on to the expiry message.
    const auto days = token.certificateDaysLeft.constFind(lockedUser_.toString());
    if (days == token.certificateDaysLeft.constEnd()) {
        return;
    }
    // -1 has to be handled before the message is asked for: it hides the button and shows no
    // warning.
    if (*days == -1) {
        dialogButton().hide();
        return;
    }
    if (const std::optional<std::string> warning = Kestrix::certificateExpiryMessage(*days)) {
        showIssueWarning(QString::fromStdString(*warning));
    }
}

} // namespace LockScreen
