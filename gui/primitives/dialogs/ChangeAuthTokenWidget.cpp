/*
 * Walks the user through a change of secret on five stacked pages. The entry page's checks lead to
 * requestAuthTokChange(), which shows the progress page and emits the entries; the owner answers
 * through succeed(), fail(), failOtp() or showFinalError(), or the progress page times out. Page
 * changes go through showPage(), which also runs the progress timer and clears the secrets at the
 * end. An ordinary failure leads back to the entry page through retry(), while a final one waits
 * for a key and emits finished().
 */
#include "primitives/dialogs/ChangeAuthTokenWidget.h"

#include <QKeyEvent>
#include <QVBoxLayout>

#include "primitives/buttons/DialogButton.h"
#include "primitives/buttons/NavigationButton.h"
#include "primitives/containers/StackedWidget.h"
#include "primitives/dialogs/DialogEntryLayout.h"
#include "primitives/dialogs/LoaderWidget.h"
#include "primitives/dialogs/PressAnyKeyDialog.h"
#include "primitives/dialogs/StatusWidget.h"
#include "primitives/fields/DialogPasswordEdit.h"
#include "primitives/fields/PasswordBox.h"
#include "primitives/look/DrawingUtils.h"
#include "primitives/look/GuiParams.h"
#include "primitives/look/TrToQString.h"

namespace Primitives {

using Kestrix::trToQString;

// The values fill Texts by position, and since all its fields are strings the compiler would not
// notice two swapped ones. Any kind other than Password gets the PIN-code texts.
ChangeAuthTokenWidget::Texts ChangeAuthTokenWidget::texts(int kind)
{
    if (kind == Password) {
        return {trToQString("Password field is empty"),
                trToQString("Passwords don't match"),
                trToQString("Change password"),
                trToQString("New password"),
                trToQString("Retype new password"),
                trToQString("Please wait,\npassword is changing"),
                trToQString("Password has been changed successfully"),
                trToQString("Couldn't change password"),
                trToQString("Operation took longer than expected and was terminated. Please try again")};
    }
    return {trToQString("PIN-code field is empty"),
            trToQString("PIN-codes don't match"),
            trToQString("Change the default\nPIN-code"),
            trToQString("New PIN-code"),
            trToQString("Retype new PIN-code"),
            trToQString("PIN-code is changing,\nplease, don't extract smart-card"),
            trToQString("Default PIN-code has been changed successfully"),
            trToQString("Couldn't change PIN-code"),
            trToQString("PIN-code change took longer than expected and was terminated. Please try again")};
}

ChangeAuthTokenWidget::ChangeAuthTokenWidget(int kind, bool withOtp, QWidget* parent)
    : QWidget(parent), kind_(kind), withOtp_(withOtp), texts_(texts(kind)), pages_(new StackedWidget)
{
    setFixedSize(GuiParams::scaled(410), GuiParams::scaled(480));
    auto* layout = new QVBoxLayout(this);
    const int margin = GuiParams::scaled(1);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(0);
    layout->addWidget(pages_);

    // The entry page reads texts_ and withOtp_, which the initialiser list has set by now.
    pages_->addPage(EntryPage, buildEntryPage());
    auto* failure = new FailStatusWidget(texts_.failure);
    connect(failure->button, &QAbstractButton::clicked, this, &ChangeAuthTokenWidget::retry);
    pages_->addPage(FailurePage, failure);
    pages_->addPage(SuccessPage, new ClickableSuccessStatusWidget(texts_.success));
    pages_->addPage(FinalFailurePage, new ClickableFailStatusWidget(texts_.failure));
    auto* progress = new LoadingStatusWidget(texts_.progress);
    connect(progress, &LoadingStatusWidget::timeout, this, &ChangeAuthTokenWidget::onProgressTimeout);
    pages_->addPage(ProgressPage, progress);

    // showPage() uses the progress page without a null check, so it can be called once that page
    // has been added, not earlier.
    showPage(EntryPage);
    setFocusProxy(newSecret_);
}

QWidget* ChangeAuthTokenWidget::buildEntryPage()
{
    auto* page = new QWidget;
    QVBoxLayout* layout = makeDialogEntryLayout(*page, texts_.title);
    newSecret_ = new PasswordBox(texts_.newSecretPlaceholder);
    layout->addWidget(newSecret_);
    layout->addSpacing(GuiParams::scaled(12));
    retype_ = new PasswordBox(texts_.retypePlaceholder);
    layout->addWidget(retype_);
    // Without an OTP otp_ stays null, which is why its uses elsewhere test it first.
    if (withOtp_) {
        layout->addSpacing(GuiParams::scaled(12));
        otp_ = new PasswordBox(trToQString("OTP"));
        otp_->showHint(trToQString("Wait until a new OTP is generated, then enter it"));
        layout->addWidget(otp_);
    }
    layout->addSpacing(GuiParams::scaled(24));
    auto* change = new DialogButton(DialogButton::Change);
    connect(change, &QAbstractButton::clicked, this, &ChangeAuthTokenWidget::requestAuthTokChange);
    layout->addWidget(change);
    layout->addSpacing(GuiParams::scaled(4));
    auto* back = new NavigationButton(NavigationButton::Back);
    connect(back, &QAbstractButton::clicked, this, &ChangeAuthTokenWidget::finished);
    layout->addWidget(back, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return page;
}

int ChangeAuthTokenWidget::currentPage() const { return pages_->currentPage(); }

void ChangeAuthTokenWidget::showPage(int id)
{
    auto* progress = static_cast<LoadingStatusWidget*>(pages_->page(ProgressPage));
    if (id == ProgressPage) {
        progress->startTimer();
        pages_->showPage(id);
        return;
    }
    // The timer must not outlive the progress page, or a change that has already ended would still
    // be reported as a timeout.
    progress->stopTimer();
    pages_->showPage(id);
    // FailurePage is left out because the user may try again from there; fail() and failOtp()
    // decide for themselves what to clear.
    if (id == SuccessPage || id == FinalFailurePage) {
        clearSecrets();
    }
    if (id == FinalFailurePage) {
        // finished() is emitted after this wait returns, so the owner does not take the dialog
        // away before the user has dismissed the message.
        PressAnyKeyDialog::waitForAnyKey();
        emit finished();
    }
}

void ChangeAuthTokenWidget::clearSecrets()
{
    newSecret_->clear();
    retype_->clear();
    if (otp_ != nullptr) {
        otp_->clear();
    }
}

void ChangeAuthTokenWidget::requestAuthTokChange()
{
    newSecret_->hideError();
    retype_->hideError();
    if (otp_ != nullptr) {
        otp_->hideError();
    }
    // The first check that fails puts its error and the focus on its own box, and nothing is
    // emitted. Emptiness is tested first because two empty boxes would pass the comparison below.
    if (newSecret_->text().isEmpty()) {
        newSecret_->showError(texts_.emptyField);
        newSecret_->setFocus();
        return;
    }
    if (newSecret_->text() != retype_->text()) {
        retype_->showError(texts_.mismatch);
        retype_->setFocus();
        return;
    }
    if (otp_ != nullptr && otp_->text().isEmpty()) {
        otp_->showError(trToQString("OTP field is empty"));
        otp_->setFocus();
        return;
    }
    AuthTokDesc desc;
    desc.type = kind_;
    desc.secret = newSecret_->secret();
    if (otp_ != nullptr) {
        desc.otp = otp_->secret();
    }
    // The page changes before the signal goes out: an owner connected directly may answer from
    // within its slot, and the progress page would then cover the result if it were shown
    // afterwards.
    showPage(ProgressPage);
    emit authTokChangeRequested(desc);
}

void ChangeAuthTokenWidget::retry()
{
    showPage(EntryPage);
    newSecret_->setFocus();
}

void ChangeAuthTokenWidget::succeed() { showPage(SuccessPage); }

void ChangeAuthTokenWidget::fail(const QString& error)
{
    // A result that comes in once the final failure is up must not replace it.
    if (currentPage() == FinalFailurePage) {
        return;
    }
    showPage(FailurePage);
    // The error goes onto the entry page, which is hidden behind the failure page for now; the
    // user sees it after retry(). Both entries are cleared, and so is the OTP, so everything is
    // typed again.
    newSecret_->showError(error);
    newSecret_->clear();
    retype_->clear();
    if (otp_ != nullptr) {
        otp_->hideError();
        otp_->clear();
    }
}

void ChangeAuthTokenWidget::failOtp(const QString& error)
{
    if (currentPage() == FinalFailurePage) {
        return;
    }
    showPage(FailurePage);
    // Here the OTP alone was refused: the new secret and its repetition stay filled in, and just
    // the OTP has to be entered again.
    newSecret_->hideError();
    retype_->hideError();
    if (otp_ != nullptr) {
        otp_->showError(error);
        otp_->clear();
    }
}

void ChangeAuthTokenWidget::showFinalError(const QString& message)
{
    // The cast relies on the constructor having put a StatusWidget under this id. The text
    // replaces the general failure text given there.
    static_cast<StatusWidget*>(pages_->page(FinalFailurePage))->indicator().setText(message);
    showPage(FinalFailurePage);
}

void ChangeAuthTokenWidget::onProgressTimeout()
{
    // This returns after the key press, so the owner gets finished() first and timeout() second.
    showFinalError(texts_.timeout);
    emit timeout();
}

void ChangeAuthTokenWidget::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (newSecret_->edit().hasFocus() || retype_->edit().hasFocus() ||
            (otp_ != nullptr && otp_->edit().hasFocus())) {
            requestAuthTokChange();
        }
    } else if (key == Qt::Key_Escape) {
        const int page = currentPage();
        // Escape does nothing while a change is under way or after it has succeeded; on the entry
        // and failure pages it closes the dialog.
        if (page != ProgressPage && page != SuccessPage) {
            emit finished();
        }
    }
    // This still runs after the signals emitted above, so a slot connected to them must use
    // deleteLater() rather than delete the dialog on the spot.
    QWidget::keyPressEvent(event);
}

void ChangeAuthTokenWidget::paintEvent(QPaintEvent*)
{
    Utils::paintDialogFrame(*this);
}

} // namespace Primitives
