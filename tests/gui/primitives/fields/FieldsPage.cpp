// The dialog blocks: entry fields at rest, focused and in error, the
// secret field hidden, shown and in error, the login-name field plain and
// with choices, the action buttons and both notices.
#include <QGridLayout>

#include "GalleryPage.h"
#include "primitives/buttons/DialogButton.h"
#include "primitives/dialogs/DialogIssueDesc.h"
#include "primitives/fields/CustomLineEdit.h"
#include "primitives/fields/DialogPasswordEdit.h"
#include "primitives/fields/DialogPasswordWatchButton.h"
#include "primitives/fields/PromptedDialogLineEdit.h"
#include "primitives/look/GuiParams.h"
#include "primitives/look/TrToQString.h"

namespace Gallery {

// Lays the page out as two columns. Rows 0 to 3 pair plain entry fields on the left with secret
// fields on the right, row 4 holds both login-name fields, rows 5 and 6 the buttons and row 7 the
// notices. Each state is set by direct calls here, so the returned page needs no further input.
std::unique_ptr<Page> makeFieldsPage()
{
    auto page = std::make_unique<Page>();
    QGridLayout* grid = pageGrid(*page, 12);
    // The widgets are created without a parent, and adding them to the grid hands them to its
    // layout. Buttons and notices bypass this helper and so keep their own width.
    const auto add = [grid](QWidget* widget, const char* name, int row, int column) {
        widget->setObjectName(QLatin1String(name));
        widget->setFixedWidth(GuiParams::scaled(280));
        grid->addWidget(widget, row, column, Qt::AlignLeft | Qt::AlignTop);
    };
    const QString login = QStringLiteral("Имя пользователя");
    const QString pin = QStringLiteral("ПИН-код");

    add(new Primitives::CustomLineEdit(login), "fieldNormal", 0, 0);
    auto* focused = new Primitives::CustomLineEdit(login);
    add(focused, "fieldFocused", 1, 0);
    // Focus is requested after the field has joined the grid, because Qt records the request in
    // the window the widget belongs to at that moment. One window has one focus widget, so a
    // second such call on this page would take it away from this field.
    focused->setFocus();
    auto* error = new Primitives::CustomLineEdit(login);
    error->setText(QStringLiteral("ivan@corp.example"));
    error->setError(true);
    add(error, "fieldError", 2, 0);
    auto* typed = new Primitives::CustomLineEdit(login);
    typed->setText(QStringLiteral("ivan"));
    add(typed, "fieldText", 3, 0);

    add(new Primitives::DialogPasswordEdit(pin), "secretEmpty", 0, 1);
    auto* hidden = new Primitives::DialogPasswordEdit(pin);
    hidden->setText(QStringLiteral("12345678"));
    add(hidden, "secretHidden", 1, 1);
    auto* shown = new Primitives::DialogPasswordEdit(pin);
    shown->setText(QStringLiteral("12345678"));
    // One click switches from the initial hidden state to the shown one through the button itself;
    // a second click would hide the text again.
    shown->eyeButton().click();
    add(shown, "secretShown", 2, 1);
    auto* secretError = new Primitives::DialogPasswordEdit(pin);
    secretError->setText(QStringLiteral("1234"));
    secretError->eyeButton().click();
    secretError->setError(true);
    add(secretError, "secretErrorShown", 3, 1);

    auto* name = new Primitives::PromptedDialogLineEdit(login, {}, false);
    name->setText(QStringLiteral("petr"));
    name->showError(QStringLiteral("Пользователь не найден"));
    add(name, "loginNameError", 4, 0);
    auto* choices = new Primitives::PromptedDialogLineEdit(login, {"ivan", "petr@corp.example"}, true);
    add(choices, "loginNameChoices", 4, 1);

    for (int kind = 0; kind < 4; ++kind) {
        auto* button = new Primitives::DialogButton(kind);
        button->setObjectName(QStringLiteral("button%1").arg(kind));
        // Two buttons go in a row: kind 1 lands in row 5, column 1, and kind 2 in row 6, column 0.
        grid->addWidget(button, 5 + kind / 2, kind % 2, Qt::AlignLeft | Qt::AlignTop);
    }
    auto* issue = new Primitives::DialogIssueDesc;
    issue->showError(Kestrix::trToQString("Authentication with a token is required to access this account"));
    issue->setObjectName(QStringLiteral("noticeError"));
    grid->addWidget(issue, 7, 0, Qt::AlignLeft | Qt::AlignTop);
    auto* warning = new Primitives::DialogIssueDesc;
    warning->showWarning(Kestrix::trToQString("PIN-codes don't match"));
    warning->setObjectName(QStringLiteral("noticeWarning"));
    grid->addWidget(warning, 7, 1, Qt::AlignLeft | Qt::AlignTop);
    return page;
}

} // namespace Gallery
