// The login forms: the greeter's password, password and one-time password,
// and token forms (one user, an expired certificate chosen, a token that
// cannot be used), the lock screen's four, and the secret field's hint and
// error.
#include <QGridLayout>

#include "GalleryPage.h"
#include "primitives/fields/DialogPasswordEdit.h"
#include "primitives/fields/PasswordBox.h"
#include "primitives/fields/PromptedDialogLineEdit.h"
#include "primitives/login/LoginHolder.h"
#include "primitives/look/GuiParams.h"

namespace Gallery {

namespace {

using Primitives::LoginHolder;
using Primitives::TokenDesc;

// Gives each sample token the same id and leaves its problem flags and certificate days at their
// defaults. Callers that need a faulty token change the returned copy before building a form from
// it.
TokenDesc token(QList<Username> users, int model)
{
    TokenDesc desc;
    desc.id = QStringLiteral("0A1B2C3D");
    desc.model = model;
    desc.users = std::move(users);
    return desc;
}

} // namespace

// Fills two rows of four forms, then a bare secret box in the third row.
std::unique_ptr<Page> makeFormsPage()
{
    auto page = std::make_unique<WallpaperPage>();
    QGridLayout* grid = pageGrid(*page, 24);
    const auto add = [grid](QWidget* widget, const char* name, int row, int column) {
        widget->setObjectName(QLatin1String(name));
        widget->setFixedWidth(GuiParams::scaled(362));
        grid->addWidget(widget, row, column, Qt::AlignLeft | Qt::AlignTop);
    };

    LoginHolder* password = LoginHolder::createPasswordForm({});
    // The login widget is returned as a general widget, so it is cast before the name is set. The
    // result is used unchecked, which relies on this form having an entry field; the lock screen
    // forms have token rows there instead.
    qobject_cast<Primitives::PromptedDialogLineEdit*>(password->loginWidget())->setText(QStringLiteral("ivan"));
    password->passwordBox()->edit().setText(QStringLiteral("secret"));
    add(password, "formPassword", 0, 0);
    LoginHolder* otp = LoginHolder::createPasswordOtpForm({QStringLiteral("ivan"), QStringLiteral("petr")});
    otp->showOtpError(QStringLiteral("Неверный одноразовый пароль"));
    add(otp, "formPasswordOtp", 0, 1);
    add(LoginHolder::createTokenForm(token({Username(QStringLiteral("ivan"))}, 1)), "formToken", 0, 2);

    TokenDesc expired = token({Username(QStringLiteral("ivan")), Username(QStringLiteral("olga@corp.example"))}, 6);
    // A negative number of days marks the certificate as expired, while 0 still counts as valid
    // today.
    expired.certificateDaysLeft.insert(QStringLiteral("olga@corp.example"), -1);
    LoginHolder* expiredForm = LoginHolder::createTokenForm(expired);
    // With two users the field starts empty, so the form shows its secret page until this name is
    // set. Choosing olga, at -1 days, is what switches it to the notice.
    qobject_cast<Primitives::PromptedDialogLineEdit*>(expiredForm->loginWidget())
        ->setText(QStringLiteral("olga@corp.example"));
    add(expiredForm, "formTokenExpired", 0, 3);

    TokenDesc unusable = token({}, 7);
    unusable.userPinBlocked = true;
    unusable.adminPinBlocked = true;
    // The flag for unreadable token records is left unset on purpose of display: it would hide
    // these other reasons.
    unusable.tokenInfoError = true;
    add(LoginHolder::createTokenForm(unusable), "formTokenIssues", 1, 0);

    LoginHolder* locked = LoginHolder::createUserPasswordForm(QStringLiteral("ivan"), false);
    // The message may be set before the form gets its fixed width, since the box wraps it again on
    // resize.
    locked->showPasswordError(QStringLiteral("Неверный пароль, попробуйте ещё раз, осталось две попытки"));
    add(locked, "formUserPassword", 1, 1);
    // With true the notice takes the place of the password box, but the one-time password box
    // stays.
    add(LoginHolder::createUserPasswordOtpForm(QStringLiteral("ivan"), true), "formUserPasswordOtpTokenRequired",
        1, 2);
    add(LoginHolder::createUserTokenForm(token({Username(QStringLiteral("ivan"))}, 2), QStringLiteral("ivan")),
        "formUserToken", 1, 3);

    auto* hint = new Primitives::PasswordBox(QStringLiteral("ПИН-код"));
    add(hint, "passwordBoxHint", 2, 0);
    hint->showHint(QStringLiteral("Введите ПИН-код токена"));
    return page;
}

} // namespace Gallery
