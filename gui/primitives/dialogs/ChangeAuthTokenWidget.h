// The dialog in which a user sets a new PIN-code or password (and a fresh
// one-time password where the account has one) when the logon demands it.
// It checks and hands over the entries and shows how the change went; its
// owner does the change and removes the dialog on finished or timeout.
#pragma once

#include <QString>
#include <QWidget>

#include "primitives/records/AuthTokDesc.h"

namespace Primitives {

class PasswordBox;
class StackedWidget;

class ChangeAuthTokenWidget : public QWidget {
    Q_OBJECT

public:
    enum PageId : int {
        EntryPage = 0,
        ProgressPage = 1,
        SuccessPage = 2,
        FailurePage = 3,
        FinalFailurePage = 4,
    };

    // The texts of a kind, translated.
    struct Texts {
        QString emptyField;
        QString mismatch;
        QString title;
        QString newSecretPlaceholder;
        QString retypePlaceholder;
        QString progress;
        QString success;
        QString failure;
        QString timeout;
    };

    // kind: AuthTokType (PIN-code or password).
    ChangeAuthTokenWidget(int kind, bool withOtp, QWidget* parent = nullptr);

    // Shows the final-failure page with the message and returns after the
    // key press that ends it and finished.
    void showFinalError(const QString& message);

    static Texts texts(int kind);

    int currentPage() const;
    StackedWidget& pages() const { return *pages_; }
    PasswordBox& newSecretBox() const { return *newSecret_; }
    PasswordBox& retypeBox() const { return *retype_; }
    // Null without the OTP box.
    PasswordBox* otpBox() const { return otp_; }

signals:
    void authTokChangeRequested(const Primitives::AuthTokDesc& desc);
    void finished();
    void timeout();

public slots:
    void succeed();
    void fail(const QString& error);
    void failOtp(const QString& error);

private slots:
    void requestAuthTokChange();
    void retry();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildEntryPage();
    void showPage(int id);
    void onProgressTimeout();
    // Nothing reads the secrets once the change has ended: they do not stay
    // in the hidden entry page until the owner deletes the dialog.
    void clearSecrets();

    int kind_;
    bool withOtp_;
    Texts texts_;
    StackedWidget* pages_;
    PasswordBox* newSecret_ = nullptr;
    PasswordBox* retype_ = nullptr;
    PasswordBox* otp_ = nullptr;
};

} // namespace Primitives
