/*
 * Leads through the unblocking on five pages of one stack. A submit, by button or by Return,
 * checks the entries locally, emits a signal for the owner and turns to the progress page with its
 * time-out running. The owner reads the PIN-codes through adminPin and newPin and answers with one
 * of the show calls, which stops the time-out and turns the page. The PIN-codes are kept across a
 * failure that can be retried and cleared on success or on a final failure.
 */
#include "primitives/dialogs/UnblockPinWidget.h"

#include <QKeyEvent>
#include <QVBoxLayout>

#include "primitives/buttons/DialogButton.h"
#include "primitives/buttons/NavigationButton.h"
#include "primitives/containers/StackedWidget.h"
#include "primitives/dialogs/DialogEntryLayout.h"
#include "primitives/dialogs/LoaderWidget.h"
#include "primitives/dialogs/StatusWidget.h"
#include "primitives/fields/DialogPasswordEdit.h"
#include "primitives/fields/PasswordBox.h"
#include "primitives/look/DrawingUtils.h"
#include "primitives/look/GuiParams.h"
#include "primitives/look/TrToQString.h"

namespace Primitives {

using Kestrix::trToQString;

namespace {
// Kept as the product has always shown it.
constexpr const char* kEmptyPin = "PIN-code field doesn't filled";
constexpr const char* kNotUnblocked = "PIN-code has not been unblocked";
} // namespace

UnblockPinWidget::UnblockPinWidget(QWidget* parent)
    : QWidget(parent),
      pages_(new StackedWidget),
      adminPin_(new PasswordBox(trToQString("Administrator PIN-code"))),
      newPin_(new PasswordBox(trToQString("New PIN-code"))),
      repeatPin_(new PasswordBox(trToQString("Repeat new PIN-code")))
{
    setFixedSize(GuiParams::scaled(412), GuiParams::scaled(482));
    auto* layout = new QVBoxLayout(this);
    const int margin = GuiParams::scaled(1);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(0);
    layout->addWidget(pages_);

    auto* adminPage = new QWidget;
    pages_->addPage(AdminPinPage, adminPage);
    fillEntryPage(*adminPage, {adminPin_}, DialogButton::Continue, &UnblockPinWidget::onAdminPinEntered);
    auto* newPinPage = new QWidget;
    pages_->addPage(NewPinPage, newPinPage);
    fillEntryPage(*newPinPage, {newPin_, repeatPin_}, DialogButton::Unblock, &UnblockPinWidget::onNewUserPinEntered);

    progress_ = new LoadingStatusWidget(trToQString("Unblocking PIN-code..."));
    connect(progress_, &LoadingStatusWidget::timeout, this, &UnblockPinWidget::timeout);
    pages_->addPage(ProgressPage, progress_);
    auto* success = new SuccessStatusWidget(trToQString("PIN-code has been unblocked"));
    connect(success->button, &QAbstractButton::clicked, this, &UnblockPinWidget::okButtonClicked);
    pages_->addPage(SuccessPage, success);
    auto* failure = new FailStatusWidget(trToQString(kNotUnblocked));
    connect(failure->button, &QAbstractButton::clicked, this, &UnblockPinWidget::showPreviousWidget);
    pages_->addPage(FailurePage, failure);
    failure_ = failure;

    // Focus given to the dialog is handed on to the stack; each entry page in turn names its first
    // box as its focus proxy.
    setFocusProxy(pages_);
}

// A template so that either submit slot can be passed as a member function pointer. The list must
// not be empty, since its first box becomes the page's focus proxy.
template <typename Slot>
void UnblockPinWidget::fillEntryPage(QWidget& page, const std::initializer_list<PasswordBox*>& boxes, int buttonKind,
                                     Slot submit)
{
    QVBoxLayout* layout = makeDialogEntryLayout(page, trToQString("Unblock PIN-code"));
    bool first = true;
    for (PasswordBox* box : boxes) {
        // The gap goes between boxes only: the administrator page with one box gets none, the new
        // PIN-code page with two gets one.
        if (!first) {
            layout->addSpacing(GuiParams::scaled(12));
        }
        first = false;
        layout->addWidget(box);
    }
    layout->addSpacing(GuiParams::scaled(24));
    auto* button = new DialogButton(buttonKind);
    // The buttons take no focus, so a click leaves it in the PIN-code box. keyPressEvent decides
    // by the focused box what Return submits and would find none if a button held the focus.
    button->setFocusPolicy(Qt::NoFocus);
    connect(button, &QAbstractButton::clicked, this, submit);
    layout->addWidget(button);
    layout->addSpacing(GuiParams::scaled(4));
    auto* back = new NavigationButton(NavigationButton::Back);
    back->setFocusPolicy(Qt::NoFocus);
    connect(back, &QAbstractButton::clicked, this, &UnblockPinWidget::closeButtonClicked);
    layout->addWidget(back, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    page.setFocusProxy(*boxes.begin());
}

::Utils::SecureString UnblockPinWidget::adminPin() const { return adminPin_->secret(); }

::Utils::SecureString UnblockPinWidget::newPin() const { return newPin_->secret(); }

int UnblockPinWidget::currentPage() const { return pages_->currentPage(); }

void UnblockPinWidget::showPage(int id)
{
    // Leaving the progress page has to end its time-out, or it would fire over a later page.
    // Stopping an idle timer does nothing, so this needs no check of the page being left.
    progress_->stopTimer();
    pages_->showPage(id);
}

void UnblockPinWidget::showAdminPinPage() { showPage(AdminPinPage); }

void UnblockPinWidget::showNewPinPage() { showPage(NewPinPage); }

void UnblockPinWidget::showProgress()
{
    // Does not go through showPage, which is for pages without a running time-out. Each call gives
    // the operation the full interval again.
    pages_->showPage(ProgressPage);
    progress_->startTimer();
}

void UnblockPinWidget::showSuccess()
{
    clearPins();
    showPage(SuccessPage);
}

void UnblockPinWidget::showFailure(const QString& text)
{
    failure_->indicator().setText(text.isEmpty() ? trToQString(kNotUnblocked) : text);
    // With "Try again" the user goes back to the new PIN-code page and the owner may need the
    // administrator PIN-code once more, so the entries are cleared only when the failure is final.
    if (finalFailure_) {
        clearPins();
    }
    showPage(FailurePage);
}

void UnblockPinWidget::useFinalFailurePage()
{
    auto* final = new ClickableFailStatusWidget(trToQString(kNotUnblocked));
    pages_->addPage(FailurePage, final);
    // showFailure writes its text through this pointer, so it has to follow the page that is now
    // in use.
    failure_ = final;
    finalFailure_ = true;
}

// Marks the box but does not turn the page: after a submit the progress page stays, with its
// time-out running, until the owner also calls showAdminPinPage.
void UnblockPinWidget::showAdminPinError(const QString& text)
{
    adminPin_->showError(text);
    adminPin_->clear();
}

// Both entries are cleared, since a repeat of the refused PIN-code is of no use, but the error
// appears at the first box only. The page is not turned here either.
void UnblockPinWidget::showNewPinError(const QString& text)
{
    newPin_->showError(text);
    newPin_->clear();
    repeatPin_->clear();
}

void UnblockPinWidget::hideErrors()
{
    adminPin_->hideError();
    newPin_->hideError();
    repeatPin_->hideError();
}

bool UnblockPinWidget::isSuccessShown() const { return currentPage() == SuccessPage; }

void UnblockPinWidget::clearPins()
{
    adminPin_->clear();
    newPin_->clear();
    repeatPin_->clear();
}

void UnblockPinWidget::onAdminPinEntered()
{
    // Errors of an earlier attempt go first, so that only the outcome of this one is seen.
    hideErrors();
    if (adminPin_->text().isEmpty()) {
        adminPin_->showError(trToQString(kEmptyPin));
        adminPin_->setFocus();
        return;
    }
    emit adminPinEntered();
    showProgress();
}

// The first check that fails shows its error, moves the focus to that box and ends the submit
// without a signal. An empty repeat is caught before the comparison and so gets the message for an
// empty field. With 1234 and 1243 the mismatch is shown at the repeat box and both entries stay
// for correction.
void UnblockPinWidget::onNewUserPinEntered()
{
    hideErrors();
    if (newPin_->text().isEmpty()) {
        newPin_->showError(trToQString(kEmptyPin));
        newPin_->setFocus();
        return;
    }
    if (repeatPin_->text().isEmpty()) {
        repeatPin_->showError(trToQString(kEmptyPin));
        repeatPin_->setFocus();
        return;
    }
    if (newPin_->text() != repeatPin_->text()) {
        repeatPin_->showError(trToQString("PIN-codes don't match"));
        repeatPin_->setFocus();
        return;
    }
    emit newUserPinEntered();
    showProgress();
}

void UnblockPinWidget::showPreviousWidget()
{
    const int page = currentPage();
    // "Try again" arrives here from the failure page and skips the administrator page, because
    // that PIN-code is still in its box.
    if (page == ProgressPage || page == FailurePage) {
        showNewPinPage();
    } else {
        emit timeout();
    }
}

// Return submits the page whose box has the focus and does nothing more if none has it. Escape is
// not taken as a close request while the operation runs. The base class call comes after the
// signals and still uses this object, so a slot that removes the dialog has to defer the deletion.
void UnblockPinWidget::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (adminPin_->edit().hasFocus()) {
            onAdminPinEntered();
        } else if (newPin_->edit().hasFocus() || repeatPin_->edit().hasFocus()) {
            onNewUserPinEntered();
        }
    } else if (key == Qt::Key_Escape && currentPage() != ProgressPage) {
        emit closeButtonClicked();
    }
    QWidget::keyPressEvent(event);
}

void UnblockPinWidget::paintEvent(QPaintEvent*)
{
    Utils::paintDialogFrame(*this);
}

} // namespace Primitives
