// The secret change dialog and the PIN unblock dialog, every page of each:
// the change dialog for PIN-codes and passwords, with and without the OTP
// box, entry errors under each box, and the final page with the time-out
// text; the unblock dialog's entry pages with their errors and its status
// pages, the final failure page too.
#include <QGridLayout>

#include "GalleryPage.h"
#include "primitives/buttons/DialogButton.h"
#include "primitives/containers/StackedWidget.h"
#include "primitives/dialogs/ChangeAuthTokenWidget.h"
#include "primitives/dialogs/LoaderWidget.h"
#include "primitives/dialogs/StatusWidget.h"
#include "primitives/dialogs/UnblockPinWidget.h"
#include "primitives/fields/DialogPasswordEdit.h"
#include "primitives/fields/PasswordBox.h"
#include "primitives/records/AuthTokDesc.h"

namespace Gallery {

namespace {

using Primitives::ChangeAuthTokenWidget;
using Primitives::UnblockPinWidget;

// The page made current directly: the dialog's own switch to a final page
// would wait for a key.
template <typename Dialog>
Dialog* onPage(Dialog* dialog, int id)
{
    dialog->pages().showPage(id);
    return dialog;
}

void submit(QWidget& entryPage) { entryPage.findChild<Primitives::DialogButton*>()->click(); }

} // namespace

std::unique_ptr<Page> makeChangeDialogPage()
{
    auto page = std::make_unique<WallpaperPage>();
    QGridLayout* grid = pageGrid(*page, 16);
    const auto add = [grid](QWidget* widget, const QString& name, int row, int column) {
        widget->setObjectName(name);
        grid->addWidget(widget, row, column, Qt::AlignLeft | Qt::AlignTop);
    };
    using Id = ChangeAuthTokenWidget::PageId;

    auto* pin = new ChangeAuthTokenWidget(Primitives::PinCode, false);
    pin->retypeBox().edit().setText(QStringLiteral("1234"));
    submit(*pin->pages().page(Id::EntryPage));
    add(pin, QStringLiteral("changePinEmptyPin"), 0, 0);
    // With the two-line title and the OTP hint the page is full: an error
    // line more would not fit in its height.
    add(new ChangeAuthTokenWidget(Primitives::PinCode, true), QStringLiteral("changePinOtp"), 0, 1);
    auto* password = new ChangeAuthTokenWidget(Primitives::Password, false);
    password->newSecretBox().edit().setText(QStringLiteral("Secret"));
    password->retypeBox().edit().setText(QStringLiteral("secret"));
    submit(*password->pages().page(Id::EntryPage));
    add(password, QStringLiteral("changePasswordMismatch"), 0, 2);
    auto* passwordOtp = new ChangeAuthTokenWidget(Primitives::Password, true);
    passwordOtp->newSecretBox().edit().setText(QStringLiteral("secret"));
    passwordOtp->retypeBox().edit().setText(QStringLiteral("secret"));
    submit(*passwordOtp->pages().page(Id::EntryPage));
    add(passwordOtp, QStringLiteral("changePasswordOtpEmptyOtp"), 0, 3);

    int row = 1;
    for (const int kind : {Primitives::PinCode, Primitives::Password}) {
        const QString prefix = kind == Primitives::PinCode ? QStringLiteral("changePin") : QStringLiteral("changePassword");
        const auto name = [&prefix](const char* pageName) { return prefix + QLatin1String(pageName); };
        add(onPage(new ChangeAuthTokenWidget(kind, false), Id::ProgressPage), name("Progress"), row, 0);
        add(onPage(new ChangeAuthTokenWidget(kind, false), Id::SuccessPage), name("Success"), row, 1);
        add(onPage(new ChangeAuthTokenWidget(kind, false), Id::FailurePage), name("Failure"), row, 2);
        auto* final = onPage(new ChangeAuthTokenWidget(kind, false), Id::FinalFailurePage);
        static_cast<Primitives::StatusWidget*>(final->pages().page(Id::FinalFailurePage))
            ->indicator()
            .setText(ChangeAuthTokenWidget::texts(kind).timeout);
        add(final, name("TimedOut"), row, 3);
        ++row;
    }
    return page;
}

std::unique_ptr<Page> makeUnblockDialogPage()
{
    auto page = std::make_unique<WallpaperPage>();
    QGridLayout* grid = pageGrid(*page, 16);
    const auto add = [grid](QWidget* widget, const char* name, int index) {
        widget->setObjectName(QLatin1String(name));
        grid->addWidget(widget, index / 4, index % 4, Qt::AlignLeft | Qt::AlignTop);
    };
    using Id = UnblockPinWidget::PageId;

    add(new UnblockPinWidget, "unblockAdminPin", 0);
    auto* refused = new UnblockPinWidget;
    refused->showAdminPinError(QStringLiteral("Неверный ПИН-код администратора. Осталось попыток: 2"));
    add(refused, "unblockAdminPinRefused", 1);
    add(onPage(new UnblockPinWidget, Id::NewPinPage), "unblockNewPin", 2);
    auto* mismatch = onPage(new UnblockPinWidget, Id::NewPinPage);
    mismatch->newPinBox().edit().setText(QStringLiteral("1234"));
    mismatch->repeatPinBox().edit().setText(QStringLiteral("4321"));
    submit(*mismatch->pages().page(Id::NewPinPage));
    add(mismatch, "unblockNewPinMismatch", 3);
    auto* progress = new UnblockPinWidget;
    progress->showProgress();
    add(progress, "unblockProgress", 4);
    auto* success = new UnblockPinWidget;
    success->showSuccess();
    add(success, "unblockSuccess", 5);
    auto* failure = new UnblockPinWidget;
    failure->showFailure(QString());
    add(failure, "unblockFailure", 6);
    auto* final = new UnblockPinWidget;
    final->useFinalFailurePage();
    final->showFailure(QString());
    add(final, "unblockFinalFailure", 7);
    return page;
}

} // namespace Gallery
