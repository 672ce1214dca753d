// A login form: a login name (a field to fill or the fixed user), then the
// password or PIN, and a one-time password where the form asks for one;
// where a token cannot be used, the reasons in place of the PIN. Built by
// the factories for the greeter and for the lock screen.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include "primitives/records/AuthTokDesc.h"
#include "primitives/records/TokenDesc.h"

namespace Primitives {

class LoginDisabledInfo;
class LoginTokenInfo;
class PasswordBox;
class StackedWidget;

class LoginHolder : public QWidget {
    Q_OBJECT

public:
    // Pages of the secret stack.
    static constexpr int kSecretPage = 1;
    static constexpr int kExpiredCertificatePage = 2;

    // The greeter's forms: the account is named in a field.
    static LoginHolder* createPasswordForm(const QStringList& users, QWidget* parent = nullptr);
    static LoginHolder* createPasswordOtpForm(const QStringList& users, QWidget* parent = nullptr);
    static LoginHolder* createTokenForm(const TokenDesc& token, QWidget* parent = nullptr);
    // The lock screen's forms: the account is the locked user.
    static LoginHolder* createUserPasswordForm(const QString& user, bool tokenRequired, QWidget* parent = nullptr);
    static LoginHolder* createUserPasswordOtpForm(const QString& user, bool tokenRequired,
                                                  QWidget* parent = nullptr);
    static LoginHolder* createUserTokenForm(const TokenDesc& token, const QString& user, QWidget* parent = nullptr);

    // Null when nothing stands in the way; the caller owns the notice.
    static LoginDisabledInfo* createTokenIssuesInfo(const TokenDesc& token, const QString& user = QString());

    QString login() const;
    // The secret only while the secret field is the page shown.
    AuthTokDesc authTokDesc() const;

    void showLoginError(const QString& message);
    void showPasswordError(const QString& message);
    void showOtpError(const QString& message);
    // Both secrets, whichever page shows: a PIN left in a hidden field would
    // come back filled in for the next user chosen.
    void clearPasswords();
    void hideErrors();
    void focusPassword();
    void selectUser(const QString& user);

    QWidget* loginWidget() const { return loginWidget_; }
    StackedWidget* secretStack() const { return secretStack_; }
    // The page-1 field of the secret stack, or null.
    PasswordBox* passwordBox() const;
    PasswordBox* otpBox() const { return otpBox_; }
    LoginTokenInfo* tokenInfo() const { return tokenInfo_; }
    bool hasIssues() const { return issues_; }
    int type() const { return type_; }

signals:
    void loginRequested();
    void userSelected(const QString& username);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    explicit LoginHolder(QWidget* parent);

    void addSecretStack(const char* placeholder);
    void addOtpBox();
    bool secretPageShown() const;
    void onTokenUserChosen(const TokenDesc& token);

    QWidget* loginWidget_ = nullptr;
    StackedWidget* secretStack_ = nullptr;
    PasswordBox* otpBox_ = nullptr;
    LoginTokenInfo* tokenInfo_ = nullptr;
    bool issues_ = false;
    int type_ = PinCode;
};

} // namespace Primitives
