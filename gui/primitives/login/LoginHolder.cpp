/*
 * Assembles login forms from a name widget, a stack with the secret field and an optional one-time
 * password box, and reads the answers back out of them. Each factory adds just the parts its form
 * needs and leaves the other pointers null, so the remaining methods test the pointers rather than
 * the kind of form. In a token form a change of name switches the stack between the PIN and an
 * expired-certificate notice. Enter emits loginRequested; the receiver can then collect login()
 * and authTokDesc().
 */
#include "primitives/login/LoginHolder.h"

#include <QByteArray>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "primitives/containers/StackedWidget.h"
#include "primitives/fields/PasswordBox.h"
#include "primitives/fields/PromptedDialogLineEdit.h"
#include "primitives/login/LoginDisabledInfo.h"
#include "primitives/login/LoginTokenInfo.h"
#include "primitives/look/GuiParams.h"
#include "primitives/look/TrToQString.h"
#include "primitives/records/TokenIssues.h"
#include "primitives/records/TokenModel.h"

namespace Primitives {

// Makes an empty column only; widgets appear from top to bottom in the order in which the
// factories add them.
LoginHolder::LoginHolder(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(GuiParams::scaled(12));
}

void LoginHolder::addSecretStack(const char* placeholder)
{
    secretStack_ = new StackedWidget;
    secretStack_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // This page is added together with the stack, so a form that has a secretStack_ also has a
    // PasswordBox under kSecretPage.
    secretStack_->addPage(kSecretPage, new PasswordBox(Kestrix::trToQString(placeholder)));
    layout()->addWidget(secretStack_);
}

void LoginHolder::addOtpBox()
{
    // A term of its own, the same in every language.
    otpBox_ = new PasswordBox(QStringLiteral("OTP"));
    layout()->addWidget(otpBox_);
}

LoginHolder* LoginHolder::createPasswordForm(const QStringList& users, QWidget* parent)
{
    auto* form = new LoginHolder(parent);
    form->type_ = Password;
    // The false keeps the field open for typing, so a name outside the list can be entered.
    auto* field = new PromptedDialogLineEdit(Kestrix::trToQString("Login"), users, false);
    form->loginWidget_ = field;
    form->layout()->addWidget(field);
    form->addSecretStack("Password");
    form->setFocusProxy(field);
    return form;
}

LoginHolder* LoginHolder::createPasswordOtpForm(const QStringList& users, QWidget* parent)
{
    // Only the extra box differs; type_ stays Password, and authTokDesc picks up the second secret
    // because otpBox_ is set.
    LoginHolder* form = createPasswordForm(users, parent);
    form->addOtpBox();
    return form;
}

LoginHolder* LoginHolder::createUserPasswordForm(const QString& user, bool tokenRequired, QWidget* parent)
{
    auto* form = new LoginHolder(parent);
    form->type_ = Password;
    auto* info = new LoginTokenInfo;
    info->setUser(user);
    form->loginWidget_ = info;
    form->layout()->addWidget(info);
    // The notice takes the place of the secret stack. With secretStack_ null, passwordBox()
    // returns null and Enter requests no login.
    if (tokenRequired) {
        form->layout()->addWidget(
            new LoginDisabledInfo({Kestrix::trToQString("Authentication with a token is required to access this account")}));
        return form;
    }
    form->addSecretStack("Password");
    form->setFocusProxy(form->secretStack_);
    return form;
}

LoginHolder* LoginHolder::createUserPasswordOtpForm(const QString& user, bool tokenRequired, QWidget* parent)
{
    LoginHolder* form = createUserPasswordForm(user, tokenRequired, parent);
    form->addOtpBox();
    return form;
}

LoginHolder* LoginHolder::createTokenForm(const TokenDesc& token, QWidget* parent)
{
    auto* form = new LoginHolder(parent);
    form->type_ = PinCode;
    form->tokenInfo_ = new LoginTokenInfo;
    form->tokenInfo_->setToken(tokenModelName(token.model), token);
    form->layout()->addWidget(form->tokenInfo_);
    // With issues the form ends at the notice: loginWidget_ and secretStack_ stay null, so login()
    // is empty and Enter requests nothing.
    if (LoginDisabledInfo* notice = createTokenIssuesInfo(token)) {
        form->layout()->addWidget(notice);
        form->issues_ = true;
        return form;
    }
    const QStringList users = Username::toStringList(token.users);
    // Read-only here, unlike in the password form: the name comes from the token's own users.
    auto* field = new PromptedDialogLineEdit(Kestrix::trToQString("Login"), users, true);
    if (users.size() == 1) {
        field->setText(users.first());
    }
    form->loginWidget_ = field;
    form->layout()->addWidget(field);
    form->setFocusProxy(field);
    form->addSecretStack("PIN-code");
    // Connected after addSecretStack because onTokenUserChosen uses secretStack_ without a null
    // test. The lambda keeps its own copy of the token, so the caller's may go away, and the form
    // as context ends the connection when it is destroyed.
    connect(field, &PromptedDialogLineEdit::itemChanged, form, [form, token] { form->onTokenUserChosen(token); });
    if (users.size() == 1) {
        field->setText(users.first());
        // With a single user the name is already settled, so focus goes straight to the PIN.
        form->setFocusProxy(form->secretStack_);
    }
    return form;
}

LoginHolder* LoginHolder::createUserTokenForm(const TokenDesc& token, const QString& user, QWidget* parent)
{
    auto* form = new LoginHolder(parent);
    form->type_ = PinCode;
    auto* info = new LoginTokenInfo;
    info->setToken(tokenModelName(token.model), token);
    info->setUser(user);
    form->loginWidget_ = info;
    form->layout()->addWidget(info);
    if (LoginDisabledInfo* notice = createTokenIssuesInfo(token, user)) {
        form->layout()->addWidget(notice);
        return form;
    }
    form->addSecretStack("PIN-code");
    form->setFocusProxy(form->secretStack_);
    return form;
}

LoginDisabledInfo* LoginHolder::createTokenIssuesInfo(const TokenDesc& token, const QString& user)
{
    // The factories rely on null meaning no issues: they then go on to add the PIN field.
    const QStringList reasons = tokenIssues(token, user);
    return reasons.isEmpty() ? nullptr : new LoginDisabledInfo(reasons);
}

void LoginHolder::onTokenUserChosen(const TokenDesc& token)
{
    const QString user = login();
    emit userSelected(user);
    const QString expired = expiredCertificateIssue(token, user);
    // An empty text means no expired certificate for this user, so the PIN page comes back, also
    // after a switch away from a user who had one.
    if (expired.isEmpty()) {
        secretStack_->showPage(kSecretPage);
        return;
    }
    if (secretStack_->page(kExpiredCertificatePage) == nullptr) {
        secretStack_->addPage(kExpiredCertificatePage, new LoginDisabledInfo({expired}));
    }
    // The PIN field stays in the stack behind this page; while it is hidden, authTokDesc leaves
    // its content out.
    secretStack_->showPage(kExpiredCertificatePage);
}

QString LoginHolder::login() const
{
    // The type of the name widget tells a fixed user from a field. A null loginWidget_ fails both
    // casts and gives an empty name.
    if (auto* info = dynamic_cast<LoginTokenInfo*>(loginWidget_)) {
        return info->user();
    }
    if (auto* field = qobject_cast<PromptedDialogLineEdit*>(loginWidget_)) {
        return field->text();
    }
    return {};
}

// Returns the field even while another page covers it, which clearPasswords needs. Code that must
// act on the visible field only asks secretPageShown first.
PasswordBox* LoginHolder::passwordBox() const
{
    return secretStack_ != nullptr ? qobject_cast<PasswordBox*>(secretStack_->page(kSecretPage)) : nullptr;
}

bool LoginHolder::secretPageShown() const
{
    return secretStack_ != nullptr && secretStack_->currentPage() == kSecretPage;
}

AuthTokDesc LoginHolder::authTokDesc() const
{
    AuthTokDesc desc;
    desc.type = type_;
    // A true answer implies that the stack and its field exist, so passwordBox() needs no null
    // test here. The one-time password does not depend on the page shown.
    if (secretPageShown()) {
        desc.secret = passwordBox()->secret();
    }
    if (otpBox_ != nullptr) {
        desc.otp = otpBox_->secret();
    }
    return desc;
}

void LoginHolder::showLoginError(const QString& message)
{
    if (auto* field = qobject_cast<PromptedDialogLineEdit*>(loginWidget_)) {
        field->showError(message);
    }
    // A fixed user has no line for the message, but the focus still moves there.
    if (loginWidget_ != nullptr) {
        loginWidget_->setFocus(Qt::OtherFocusReason);
    }
}

void LoginHolder::showPasswordError(const QString& message)
{
    // While a notice covers the PIN, or where there is no stack, the message is dropped and the
    // focus stays put.
    if (!secretPageShown()) {
        return;
    }
    passwordBox()->showError(message);
    secretStack_->setFocus(Qt::OtherFocusReason);
}

void LoginHolder::showOtpError(const QString& message)
{
    if (otpBox_ == nullptr) {
        return;
    }
    otpBox_->showError(message);
    otpBox_->setFocus(Qt::OtherFocusReason);
}

void LoginHolder::clearPasswords()
{
    if (PasswordBox* box = passwordBox()) {
        box->clear();
    }
    if (otpBox_ != nullptr) {
        otpBox_->clear();
    }
}

void LoginHolder::hideErrors()
{
    if (auto* field = qobject_cast<PromptedDialogLineEdit*>(loginWidget_)) {
        field->hideError();
    }
    if (secretPageShown()) {
        passwordBox()->hideError();
    }
}

void LoginHolder::focusPassword()
{
    if (secretStack_ != nullptr) {
        secretStack_->setFocus(Qt::OtherFocusReason);
    }
}

void LoginHolder::selectUser(const QString& user)
{
    emit userSelected(user);
    if (auto* field = qobject_cast<PromptedDialogLineEdit*>(loginWidget_)) {
        // Raised by hand, although the text has not changed, so that a token form checks the
        // certificate of the name now in its field. The argument goes only into userSelected and
        // is not written to the field.
        emit field->itemChanged();
    }
}

void LoginHolder::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Both pointers are set only in forms that got a secret field, so a form closed by a notice
    // stays silent. The event goes on to QWidget in either case.
    if (enter && loginWidget_ != nullptr && secretStack_ != nullptr) {
        emit loginRequested();
    }
    QWidget::keyPressEvent(event);
}

} // namespace Primitives
