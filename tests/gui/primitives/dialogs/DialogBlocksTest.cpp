// The login-name field, the action button and the notice box.
#include <vector>

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QtTest>
#include <gtest/gtest.h>

#include "RussianLocale.h"
#include "primitives/buttons/ColoredSvg.h"
#include "primitives/buttons/DialogButton.h"
#include "primitives/dialogs/DialogIssueDesc.h"
#include "primitives/fields/ComboBox.h"
#include "primitives/fields/PromptedDialogLineEdit.h"
#include "primitives/look/GuiParams.h"
#include "primitives/text/Label.h"

namespace {

using Primitives::DialogButton;
using Primitives::DialogIssueDesc;
using Primitives::PromptedDialogLineEdit;

// Exercises three dialog parts through their public accessors, each test building its own widgets.
// The field tests cover its plain and combo forms and its error state, which is kept apart from
// the visibility of the error line. The button tests squeeze a button in a real layout, in English
// and then in Russian, and change its kind afterwards. The notice test follows one text from
// storage to its wrapped label, measured by widestLine.
TEST(LoginNameField, PlainOrComboByItsChoices)
{
    PromptedDialogLineEdit plain("Login", {}, false);
    EXPECT_EQ(qobject_cast<Primitives::ComboBox*>(&plain.field()), nullptr);
    EXPECT_FALSE(plain.field().isReadOnly());
    EXPECT_EQ(plain.focusProxy(), &plain.field());

    PromptedDialogLineEdit combo("Login", {"ivan", "petr@corp"}, true);
    auto* box = qobject_cast<Primitives::ComboBox*>(&combo.field());
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isReadOnly());
    QSignalSpy changed(&combo, &PromptedDialogLineEdit::itemChanged);
    box->setCurrentText("petr@corp");
    EXPECT_EQ(combo.text(), "petr@corp");
    EXPECT_EQ(changed.count(), 1);
}

TEST(LoginNameField, ErrorLineAndState)
{
    PromptedDialogLineEdit field("Login", {}, false);
    // isVisible() is false for a child of a window that is not shown: without this the check for a
    // hidden line would prove nothing and the later one for a visible line would fail.
    field.show();
    field.showError("");
    EXPECT_TRUE(field.hasError());
    EXPECT_FALSE(field.errorLine().isVisible());

    field.showError("No such user");
    EXPECT_TRUE(field.hasError());
    EXPECT_TRUE(field.errorLine().isVisible());
    EXPECT_EQ(field.errorLine().text(), "No such user");

    field.hideError();
    EXPECT_FALSE(field.hasError());
    EXPECT_FALSE(field.errorLine().isVisible());
}

TEST(DialogButtons, CaptionsInBothLanguagesAndTheLeastSize)
{
    struct Row {
        int kind;
        const char* english;
        const char* russian;
    };
    const std::vector<Row> rows{{0, "Continue", "Продолжить"},
                                {1, "Change", "Сменить"},
                                {2, "Go to the desktop", "Перейти на рабочий стол"},
                                {3, "Unblock", "Разблокировать"}};
    const auto check = [](int kind, const char* caption) {
        // At the least width its form's layout allows.
        QWidget window;
        auto* layout = new QHBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* button = new DialogButton(kind);
        layout->addWidget(button);
        layout->addStretch();
        // Asks for less than the layout permits, so the window stops at the layout's minimum; the
        // stretch after the button is there to take any width left over.
        window.resize(1, 1);
        window.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(button->caption().text(), QString::fromUtf8(caption));
        EXPECT_GE(button->width(), 150) << caption;
        EXPECT_EQ(button->height(), 44) << caption;
        EXPECT_GE(button->minimumSizeHint().width(), 150);
        EXPECT_EQ(button->minimumSizeHint().height(), 44);
        EXPECT_EQ(button->sizeHint().height(), 44);
        // The whole caption, between the side margins.
        EXPECT_GE(button->width(), button->caption().sizeHint().width() + 24) << caption;
    };
    for (const Row& row : rows) {
        check(row.kind, row.english);
    }
    // Comes after the English pass, as Russian captions are expected from here to the end of the
    // test. The assertion ends the test if the language cannot be had.
    const RussianLocale russian;
    ASSERT_TRUE(russian.available());
    for (const Row& row : rows) {
        check(row.kind, row.russian);
    }
}

TEST(DialogButtons, AKindWithoutCaptionKeepsTheCaption)
{
    DialogButton button(DialogButton::Unblock);
    // 7 has no caption of its own: the number is stored all the same, and the old caption stays
    // until a known kind is set.
    button.setType(7);
    EXPECT_EQ(button.caption().text(), "Unblock");
    EXPECT_EQ(button.type(), 7);
    button.setType(DialogButton::Continue);
    EXPECT_EQ(button.caption().text(), "Continue");
}

int widestLine(const QString& text, const QFont& font)
{
    int widest = 0;
    for (const QString& line : text.split('\n')) {
        widest = std::max(widest, QFontMetrics(font).horizontalAdvance(line));
    }
    return widest;
}

TEST(IssueNotice, WrappedWithin298AgainAfterResizeWithItsIconColour)
{
    DialogIssueDesc notice;
    EXPECT_EQ(DialogIssueDesc::textWidth(), 298);
    const QString text = "The PIN-code is wrong. Two attempts are left before the token is blocked, "
                         "after which only the administrator can unblock it.";
    notice.showError(text);
    EXPECT_EQ(notice.icon().color().colorId, 11);
    EXPECT_EQ(notice.text(), text);
    const QString wrapped = notice.label().text();
    EXPECT_GE(wrapped.count('\n'), 1);
    EXPECT_LE(widestLine(wrapped, notice.label().font()), 298);
    // Each break stands in place of exactly one space, so turning the breaks back gives the stored
    // text with nothing lost or added.
    EXPECT_EQ(QString(wrapped).replace('\n', ' '), text);

    notice.showWarning("Short");
    EXPECT_EQ(notice.icon().color().colorId, 12);
    EXPECT_EQ(notice.label().text(), "Short");

    // A theme switch between does not matter; a resize wraps the stored
    // text again, so a label text changed behind the box's back comes back.
    notice.showError(text);
    // Writing past the notice leaves its stored text alone, so the equality below can hold only if
    // that text was wrapped anew.
    const_cast<Primitives::Label&>(notice.label()).setText("stale");
    notice.resize(300, 200);
    notice.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(notice.label().text(), wrapped);
    EXPECT_LE(notice.width(), 362);
}

} // namespace
