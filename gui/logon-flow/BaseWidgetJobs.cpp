// The background token jobs: starting them on the global pool and turning
// their results into pages, texts and log lines on the GUI thread.
#include "core/CurrentErrorText.h"
#include "core/CurrentException.h"
#include "core/Logger.h"
#include "logon-flow/BaseWidget.h"
#include "logon-flow/TokenJobs.h"
#include "managers/LoginManager.h"
#include "token/Application.h"
#include "token/Token.h"
#include "token/TokenExceptions.h"
#include "token/Translation.h"

#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include "primitives/dialogs/UnblockPinWidget.h"
#include "primitives/login/LoginHolder.h"
#include "primitives/login/LoginVariants.h"
#include "utils/TokenMonitor.h"

namespace {

QString fromUtf8(const std::string& text)
{
    return QString::fromStdString(text);
}

// A failed administrator job logged under its heading; the text for the
// dialog is the error's own where it has one.
QString logAdminJobFailure(const std::exception_ptr& error, const char* logHeading, const std::string& defaultText)
{
    // The error comes from another thread as a pointer. Rethrowing it makes it the current
    // exception, which is where both text helpers called in the handler look for it.
    try {
        std::rethrow_exception(error);
    } catch (...) {
        Kestrix::logger().logError(Kestrix::appendExceptionText(logHeading, ": "));
        return fromUtf8(Kestrix::currentErrorText(defaultText));
    }
}

} // namespace

// Runs the job on the pool and the handler on the GUI thread. The watcher has no parent and
// deletes itself, so it is cleaned up even when the widget, the context of the handler's
// connection, is destroyed first.
template <typename Result, typename Job, typename Handler>
void BaseWidget::startJob(Job job, Handler handler)
{
    auto* watcher = new QFutureWatcher<Result>;
    // deleteLater only queues the deletion, so the watcher still exists when the handler,
    // connected second, reads the result.
    connect(watcher, &QFutureWatcherBase::finished, watcher, &QObject::deleteLater);
    // Gone with the widget: a job that outlives the screen shows nothing.
    connect(watcher, &QFutureWatcherBase::finished, this, [watcher, handler] { handler(watcher->result()); });
    // Set after both connections, so that a job that ends at once still finds them in place.
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), std::move(job)));
}

void BaseWidget::startLoginJob(Primitives::LoginHolder* form, const Primitives::AuthTokDesc& secret)
{
    const Username user(form->login());
    std::optional<QString> tokenId;
    std::optional<std::string> jobTokenId;
    // Both ids stay empty for a password variant. loginJob then returns without an error, and
    // onLoginJobFinished goes straight on to the login manager.
    if (const std::optional<Primitives::TokenDesc>& selected = loginVariants_->selectedToken()) {
        tokenId = selected->id;
        jobTokenId = selected->id.toStdString();
    }
    // The handler keeps the user, secret and token id as they were at the start, since form and
    // selection may change while the job runs. The form itself is held by a QPointer, which turns
    // null if it is destroyed.
    startJob<std::exception_ptr>(
        [jobTokenId, pin = secret.secret] { return Gui::loginJob(jobTokenId, pin); },
        [this, form = QPointer<Primitives::LoginHolder>(form), user, secret, tokenId](std::exception_ptr error) {
            onLoginJobFinished(error, form, user, secret, tokenId);
        });
}

std::shared_ptr<Kestrix::Token> BaseWidget::getCurrentToken()
{
    const std::optional<Primitives::TokenDesc>& selected = loginVariants_->selectedToken();
    if (!selected) {
        return nullptr;
    }
    return Kestrix::Application::instance().token(selected->id.toStdString());
}

void BaseWidget::onLoginJobFinished(std::exception_ptr error, QPointer<Primitives::LoginHolder> form,
                                    const Username& user, const Primitives::AuthTokDesc& secret,
                                    const std::optional<QString>& tokenId)
{
    if (!error) {
        // The secret that was just proved, whatever the form shows by now.
        loginManager_->login(user, secret, tokenId);
        return;
    }
    // This wait runs an event loop in which the form can be destroyed; the QPointer is converted
    // only afterwards, and handleLoginJobError accepts null.
    waitErrorTimeout();
    try {
        std::rethrow_exception(error);
    } catch (...) {
        Kestrix::logger().logError(Kestrix::appendExceptionText("Unable to log in on token", ": "));
        handleLoginJobError(form);
    }
}

// Inside the handler of the job's error.
void BaseWidget::handleLoginJobError(Primitives::LoginHolder* form)
{
    if (form != nullptr) {
        form->clearPasswords();
    }
    showMainPage(Login);
    const std::optional<Primitives::TokenDesc> selected = loginVariants_->selectedToken();
    if (!selected) {
        return;
    }
    Primitives::TokenDesc token = *selected;
    std::optional<CK_ULONG> left;
    try {
        // A count that cannot be read is left empty, not taken as zero: the token is then not
        // marked as blocked, and the job's own error decides what is shown.
        left = Kestrix::Application::instance().token(token.id.toStdString())->userPinRetriesLeft();
    } catch (...) {
        left.reset();
    }
    // Checked before the wrong PIN case, because the attempt that uses up the last try may fail
    // with that same error. With 0 left the token is shown as blocked; with 2 left the form shows
    // the wrong PIN text.
    if (left && *left == 0) {
        token.userPinBlocked = true;
        tokenMonitor_->updateToken(token);
        showTokenLogin(token);
        return;
    }
    // The handler of the retry lookup has ended by now, so the current exception is the job's
    // error again.
    if (const Kestrix::WrongPinError* wrongPin = Gui::currentWrongPinError()) {
        if (form != nullptr) {
            form->showPasswordError(fromUtf8(wrongPin->userMessage()));
        }
        return;
    }
    onPamErrorReceived(fromUtf8(Kestrix::currentErrorText(Kestrix::tr("Authentication failed. Contact the Administrator"))));
}

// Three conditions guard against late results: the dialog still exists, it is the one now open and
// not a later one, and failUnblockingForGood has not begun to end it.
bool BaseWidget::reportsTo(const QPointer<Primitives::UnblockPinWidget>& dialog) const
{
    return dialog && dialog == unblockDialog_ && unblockTokenId_.has_value();
}

void BaseWidget::checkAdminPin()
{
    if (unblockDialog_ == nullptr || !unblockTokenObject_) {
        return;
    }
    const QPointer<Primitives::UnblockPinWidget> dialog = unblockDialog_;
    // The PIN and the selected record are read here, on the GUI thread; the job body works on
    // copies and touches no widget.
    startJob<Gui::AdminPinJobResult>(
        [token = unblockTokenObject_, pin = unblockDialog_->adminPin(), selected = loginVariants_->selectedToken()] {
            return Gui::adminPinJob(token, pin, selected);
        },
        [this, dialog](const Gui::AdminPinJobResult& result) { onAdminPinJobFinished(result, dialog); });
}

void BaseWidget::unblockToken()
{
    if (unblockDialog_ == nullptr || !unblockTokenObject_) {
        return;
    }
    const QPointer<Primitives::UnblockPinWidget> dialog = unblockDialog_;
    startJob<Gui::UnblockJobResult>(
        [token = unblockTokenObject_, pin = unblockDialog_->newPin(), selected = loginVariants_->selectedToken()] {
            return Gui::unblockJob(token, pin, selected);
        },
        [this, dialog](const Gui::UnblockJobResult& result) { onUnblockJobFinished(result, dialog); });
}

void BaseWidget::onAdminPinJobFinished(const Gui::AdminPinJobResult& result,
                                       QPointer<Primitives::UnblockPinWidget> dialog)
{
    // Published even when the dialog has been closed meanwhile, because the block state belongs to
    // the token and not to the dialog.
    if (result.updatedToken) {
        tokenMonitor_->updateToken(*result.updatedToken);
    }
    if (!result.error) {
        if (reportsTo(dialog)) {
            dialog->showNewPinPage();
        }
        return;
    }
    waitErrorTimeout();
    const QString shown = logAdminJobFailure(result.error, "Unable to log in as administrator on token",
                                             Kestrix::tr("Can't login as admin"));
    // Asked after the wait, since the user may have closed the dialog during that second. The
    // error has been logged either way.
    if (!reportsTo(dialog)) {
        return;
    }
    dialog->showAdminPinError(shown);
    // A fatal result, such as no tries left, ends the dialog after a key press; the empty text
    // adds nothing to the error set just above. Otherwise the administrator PIN page returns for
    // another try.
    if (result.fatal) {
        failUnblockingForGood(QString());
    } else {
        dialog->showAdminPinPage();
    }
}

void BaseWidget::onUnblockJobFinished(const Gui::UnblockJobResult& result,
                                      QPointer<Primitives::UnblockPinWidget> dialog)
{
    if (result.updatedToken) {
        tokenMonitor_->updateToken(*result.updatedToken);
    }
    // If the dialog is gone the success is shown nowhere, but the unblock on the token stands.
    if (!result.error) {
        if (reportsTo(dialog)) {
            dialog->showSuccess();
        }
        return;
    }
    waitErrorTimeout();
    const QString shown =
        logAdminJobFailure(result.error, "Can't unblock PIN-code", Kestrix::tr("Couldn't change PIN-code"));
    if (!reportsTo(dialog)) {
        return;
    }
    dialog->showNewPinError(shown);
    // Unlike failUnblockingForGood, this keeps unblockTokenId_ and the token object, so the dialog
    // stays live and unblockToken can start another job.
    dialog->showFailure(QString());
}
