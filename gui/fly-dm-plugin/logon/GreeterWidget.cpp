// Construction, the power slots, the forms and their user lists.
#include "fly-dm-plugin/logon/GreeterWidget.h"

#include "core/CurrentException.h"
#include "core/Logger.h"
#include "fly-dm-plugin/logon/CertificateCheck.h"
#include "fly-dm-plugin/managers/PowerOffManager.h"
#include "fly-dm-plugin/managers/UserManager.h"
#include "primitives/containers/StackedWidget.h"
#include "primitives/login/LoginHolder.h"
#include "token/Application.h"
#include "token/LocalUsers.h"
#include "utils/TokenMonitor.h"

namespace {

// A certificate record allows a password only with "certandpass"; a
// strong-password record ("none") never.
bool mayUsePassword(const std::vector<Kestrix::LocalUserDesc>& records, const Username& user)
{
    // A user without a record passes, so an empty record list filters nobody out.
    const auto record = Kestrix::findLocalUser(records, user.toStdString());
    return !record || record->loginPolicy == Kestrix::LoginPolicy::CertAndPass;
}

} // namespace

// The managers and the network monitor are kept as plain pointers and are not used here; only the
// token monitor is called, so that its list is fresh by the time initialize reads it.
GreeterWidget::GreeterWidget(Managers::LoginManager* loginManager, Managers::KeyBoardManager* keyboardManager,
                             Managers::UserManager* userManager, Managers::PowerOffManager* powerOffManager,
                             Utils::TokenMonitor* tokenMonitor, Utils::Network::Monitor* networkMonitor,
                             QWidget* parent)
    : BaseWidget(loginManager, keyboardManager, tokenMonitor, std::nullopt, parent),
      powerOffManager_(powerOffManager),
      userManager_(userManager),
      networkMonitor_(networkMonitor)
{
    // The variants are built from the list in initialize.
    tokenMonitor->updateTokenList();
}

void GreeterWidget::handleShutdown() { powerOffManager_->shutdown(); }

void GreeterWidget::handleReboot() { powerOffManager_->reboot(); }

void GreeterWidget::addNavigationButtons() {}

// Takes the user manager's list and drops the names whose local record rules a password out. The
// two failures end differently: without a user list the result is empty, while without the local
// records it is the whole list, unfiltered.
QList<Username> GreeterWidget::passwordUsers()
{
    QList<Username> users;
    try {
        users = userManager_->users();
    } catch (...) {
        Kestrix::logger().logError(Kestrix::appendExceptionText("Can't retrieve user list", ": "));
        return {};
    }
    try {
        const std::vector<Kestrix::LocalUserDesc> records = Kestrix::Application::instance().localUsers();
        // Collected apart from the full list, so a throw halfway through the filter leaves no
        // partial result behind; the fallback below starts again from the user manager.
        QList<Username> kept;
        for (const Username& user : users) {
            if (mayUsePassword(records, user)) {
                kept.append(user);
            }
        }
        return kept;
    } catch (...) {
        Kestrix::logger().logError(Kestrix::appendExceptionText("Can't filter user list", ": "));
    }
    // Every user, then: PAM still refuses a password where none is allowed.
    return userManager_->users();
}

// The one way a form enters the stack: it is put on its page and its login request is wired to the
// shared flow. A form added past this method would show but submit nothing.
void GreeterWidget::addForm(int page, Primitives::LoginHolder* form)
{
    formStack().addPage(page, form);
    connect(form, &Primitives::LoginHolder::loginRequested, this, &BaseWidget::requestLogin);
}

void GreeterWidget::showPasswordLoginForm()
{
    addForm(Password, Primitives::LoginHolder::createPasswordForm(Username::toStringList(passwordUsers())));
}

void GreeterWidget::showOtpLoginForm()
{
    addForm(PasswordOtp, Primitives::LoginHolder::createPasswordOtpForm(Username::toStringList(passwordUsers())));
}

void GreeterWidget::showTokenLoginForm(const Primitives::TokenDesc& token)
{
    // The steps depend on their order: the form joins the stack, then the certificate check is
    // connected, and only then is a user preselected, so that a selection signal raised by the
    // preset already reaches the check.
    Primitives::LoginHolder* form = Primitives::LoginHolder::createTokenForm(token);
    addForm(Token, form);
    // The record as it is now: a later change of the token is not followed.
    connect(form, &Primitives::LoginHolder::userSelected, this,
            [this, token](const QString& user) { Gui::checkCertificate(*this, token, user); });
    // A form that already reports issues gets no preselection, and neither does one whose login is
    // empty; the check then waits for the user's own choice.
    if (!form->hasIssues()) {
        const QString preset = form->login();
        if (!preset.isEmpty()) {
            form->selectUser(preset);
        }
    }
}
