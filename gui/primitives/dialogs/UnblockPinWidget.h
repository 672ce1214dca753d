// The dialog that unblocks a token's user PIN-code: the administrator
// PIN-code first, then a new user PIN-code twice. It checks that the
// entries are filled and match and switches pages; its owner checks the
// administrator PIN-code, sets the new one, reports back through the show
// calls, and removes the dialog when it leaves.
#pragma once

#include <initializer_list>

#include <QString>
#include <QWidget>

#include "utils/SecureString.h"

namespace Primitives {

class LoadingStatusWidget;
class PasswordBox;
class StackedWidget;
class StatusWidget;

class UnblockPinWidget : public QWidget {
    Q_OBJECT

public:
    enum PageId : int {
        AdminPinPage = 0,
        NewPinPage = 1,
        ProgressPage = 2,
        SuccessPage = 3,
        FailurePage = 4,
    };

    explicit UnblockPinWidget(QWidget* parent = nullptr);

    ::Utils::SecureString adminPin() const;
    ::Utils::SecureString newPin() const;

    void showAdminPinPage();
    void showNewPinPage();
    void showProgress();
    void showSuccess();
    // An empty text shows "PIN-code has not been unblocked".
    void showFailure(const QString& text);
    // From now on the failure page is final: no "Try again", a request to
    // press a key instead; the owner runs the key wait and leaves.
    void useFinalFailurePage();
    void showAdminPinError(const QString& text);
    void showNewPinError(const QString& text);
    void hideErrors();
    bool isSuccessShown() const;

    int currentPage() const;
    StackedWidget& pages() const { return *pages_; }
    PasswordBox& adminPinBox() const { return *adminPin_; }
    PasswordBox& newPinBox() const { return *newPin_; }
    PasswordBox& repeatPinBox() const { return *repeatPin_; }

signals:
    void adminPinEntered();
    void newUserPinEntered();
    void okButtonClicked();
    void closeButtonClicked();
    void timeout();

private slots:
    void onAdminPinEntered();
    void onNewUserPinEntered();
    void showPreviousWidget();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The title, the boxes, the submit button and "Back", in a page already
    // in the stack.
    template <typename Slot>
    void fillEntryPage(QWidget& page, const std::initializer_list<PasswordBox*>& boxes, int buttonKind, Slot submit);
    void showPage(int id);
    // Nothing reads the PIN-codes once the unblocking has ended: they do
    // not stay in the hidden entry pages until the owner deletes the dialog.
    void clearPins();

    StackedWidget* pages_;
    PasswordBox* adminPin_;
    PasswordBox* newPin_;
    PasswordBox* repeatPin_;
    LoadingStatusWidget* progress_ = nullptr;
    StatusWidget* failure_ = nullptr;
    bool finalFailure_ = false;
};

} // namespace Primitives
