// The entry field and the secret field, on a real X server: focus, the
// clipboard, the primary selection and context menus are real only there.
#include <memory>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>
#include <QtTest>
#include <gtest/gtest.h>

#include "primitives/buttons/ColoredSvg.h"
#include "primitives/fields/CustomLineEdit.h"
#include "primitives/fields/DialogPasswordEdit.h"
#include "primitives/fields/DialogPasswordWatchButton.h"
#include "primitives/look/GuiParams.h"

namespace {

using Primitives::CustomLineEdit;
using Primitives::DialogPasswordEdit;

// Looks the colour up in the current theme on each call, so a value fetched before a change of
// theme must not be compared with one fetched after it.
QColor themeColor(int id) { return GuiParams::instance().color(id); }

// Only what the widget and its children paint, on transparent pixels.
QImage painted(QWidget& widget)
{
    // An alpha channel and a transparent fill keep untouched pixels apart from painted ones.
    // DrawChildren is passed without DrawWindowBackground, so the window's own background does not
    // get into the picture.
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

bool near(QColor actual, QColor expected, int tolerance = 2)
{
    // Each channel is compared on its own and alpha is ignored, so translucent colours have to be
    // flattened with over() first. With a tolerance of 2, a red of 100 matches 102 but not 103.
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance;
}

// A colour as it shows over another (source over).
QColor over(const QColor& top, const QColor& under)
{
    // The result is opaque, and under is taken as opaque too. Black with alpha 128 over white
    // gives 0 * 128/255 + 255 * 127/255 = 127 in each channel.
    const double a = top.alphaF();
    const auto channel = [a](int t, int u) { return static_cast<int>(std::lround(t * a + u * (1 - a))); };
    return QColor(channel(top.red(), under.red()), channel(top.green(), under.green()),
                  channel(top.blue(), under.blue()));
}

// Glyph edges blend into the fill; their cores come close to the colour.
bool hasColorIn(const QImage& image, const QRect& area, const QColor& color, int tolerance = 12)
{
    // QRect's bottom() and right() are the last row and column inside it, hence the inclusive
    // bounds: QRect(60, 12, 100, 20) covers x 60 to 159 and y 12 to 31.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Both sides are laid over white first, so a translucent pixel is compared by how it
            // would look and not by its raw channels.
            if (near(over(pixel, Qt::white), over(color, Qt::white), tolerance)) {
                return true;
            }
        }
    }
    return false;
}

// A window holding the field under test and a second focusable field.
template <typename Field>
class FieldWindow {
public:
    explicit FieldWindow(const QString& placeholder = "Login name")
    {
        auto* layout = new QVBoxLayout(&window_);
        // Adding the widgets to the layout makes them children of window_, which deletes them; the
        // pointers kept here do not own anything.
        field_ = new Field(placeholder);
        // Gives the focus somewhere to go, so that the field under test can be seen without it in
        // a window that stays active.
        other_ = new QLineEdit;
        layout->addWidget(field_);
        layout->addWidget(other_);
        window_.resize(320, 120);
        window_.show();
        window_.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window_));
    }

    Field& field() { return *field_; }
    void focusField()
    {
        field_->setFocus();
        QTRY_VERIFY(field_->hasFocus());
    }
    void focusOther()
    {
        other_->setFocus();
        QTRY_VERIFY(other_->hasFocus());
    }
    // Events sent to the window take Qt's normal route to the widget under the mouse or with the
    // focus, as real input does. The handle exists because the constructor has already shown the
    // window.
    QWindow* handle() { return window_.windowHandle(); }
    QPoint inWindow(QPoint inField) { return field_->mapTo(&window_, inField); }

private:
    QWidget window_;
    Field* field_;
    QLineEdit* other_;
};

TEST(EntryField, StyleSheetFollowsTheTheme)
{
    CustomLineEdit field("Login name");
    // The colour is read when the lambda is called, so the same call gives the right sheet before
    // and after the theme changes.
    const auto expected = [](const QString& padding) {
        return "QLineEdit {background: transparent;padding-left:" + padding +
               "px;color: " + themeColor(0).name() + ";lineedit-password-character: 8226;}";
    };
    // Some glyph of the GUI font reaches left of its origin; the padding
    // makes room for it.
    const int bearing = QFontMetrics(field.font()).minLeftBearing();
    // Without a negative bearing the padding would be a plain 12 and the check below would not
    // show that the bearing is taken into account.
    ASSERT_LT(bearing, 0);
    // The bearing is negative, so adding it shrinks the padding: a bearing of -2 gives 10.
    const QString padding = QString::number(12 + bearing);
    EXPECT_EQ(field.styleSheet(), expected(padding));
    EXPECT_EQ(field.font().pixelSize(), 16);
    EXPECT_EQ(field.font().family(), GuiParams::instance().fontFamily());
    EXPECT_EQ(field.height(), 44);
    EXPECT_FALSE(field.hasFrame());

    GuiParams& params = GuiParams::instance();
    const Primitives::Theme before = params.theme();
    const QColor oldText = themeColor(0);
    params.setTheme(GuiParams::toggledTheme(before));
    // If both themes had the same text colour, the style sheet would match even if the field had
    // ignored the change.
    ASSERT_NE(themeColor(0), oldText);
    EXPECT_EQ(field.styleSheet(), expected(padding));
    // GuiParams is shared by the whole process, so the theme is put back for the tests that run
    // afterwards.
    params.setTheme(before);
    EXPECT_EQ(field.styleSheet(), expected(padding));
}

TEST(EntryField, PlaceholderWhileFocusedAndEmpty)
{
    FieldWindow<CustomLineEdit> window("Login name of the user");
    window.focusField();
    // Beyond the first character's room, where only the placeholder draws.
    const QRect placeholderArea(60, 12, 100, 20);
    // The placeholder's colour is translucent: it shows over the fill.
    const QColor placeholder = over(themeColor(1), themeColor(6));
    EXPECT_TRUE(hasColorIn(painted(window.field()), placeholderArea, placeholder));
    QTest::keyClick(&window.field(), Qt::Key_A);
    ASSERT_EQ(window.field().text(), "a");
    EXPECT_FALSE(hasColorIn(painted(window.field()), placeholderArea, placeholder));
}

TEST(EntryField, FillAndBorderByFocusAndError)
{
    // An empty placeholder keeps text out of the middle column, where the pixels are probed.
    FieldWindow<CustomLineEdit> window("");
    CustomLineEdit& field = window.field();
    const int middle = field.width() / 2;
    // Paints the field afresh on each call, so a probe sees the state at that moment.
    const auto probe = [&](int y) { return painted(field).pixelColor(middle, y); };
    const auto blend = [](QColor a, QColor b) {
        return QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2);
    };

    window.focusOther();
    EXPECT_TRUE(near(probe(field.height() / 2), themeColor(2)));
    // A one-pixel line centred on the edge covers half of the top row.
    EXPECT_TRUE(near(probe(0), blend(themeColor(2), themeColor(6)), 3)) << probe(0).name().toStdString();
    EXPECT_TRUE(near(probe(1), themeColor(2)));

    window.focusField();
    EXPECT_TRUE(near(probe(field.height() / 2), themeColor(6)));

    field.setError(true);
    // The focus moves away so that the fill is the unfocused colour again and only the border
    // differs from the first probes.
    window.focusOther();
    // Two pixels wide around the edge: the top row is all border.
    EXPECT_TRUE(near(probe(0), themeColor(4))) << probe(0).name().toStdString();
    EXPECT_TRUE(near(probe(1), themeColor(2)));
    field.setError(false);
    EXPECT_TRUE(near(probe(0), blend(themeColor(2), themeColor(6)), 3));
}

// The secret field.

struct EchoCase {
    const char* name;
    bool shown;
};

class SecretField : public ::testing::TestWithParam<EchoCase> {
protected:
    // Each test starts with "secret" typed, in the echo mode of its case, and "outside" in both
    // clipboards. The clipboards are filled last, so nothing done while typing or switching the
    // mode can overwrite the marker.
    void SetUp() override
    {
        window_ = std::make_unique<FieldWindow<DialogPasswordEdit>>("PIN-code");
        window_->focusField();
        QTest::keyClicks(&field(), "secret");
        if (GetParam().shown) {
            field().eyeButton().click();
            ASSERT_EQ(field().echoMode(), QLineEdit::Normal);
        }
        clipboard()->setText("outside", QClipboard::Clipboard);
        clipboard()->setText("outside", QClipboard::Selection);
    }

    DialogPasswordEdit& field() { return window_->field(); }
    static QClipboard* clipboard() { return QGuiApplication::clipboard(); }
    void expectUntouched()
    {
        // Lets pending clipboard and selection events arrive first, so that a late change is
        // noticed too.
        QCoreApplication::processEvents();
        EXPECT_EQ(field().text(), "secret");
        EXPECT_EQ(clipboard()->text(QClipboard::Clipboard), "outside");
        EXPECT_FALSE(clipboard()->text(QClipboard::Selection).contains("secret"));
    }

    std::unique_ptr<FieldWindow<DialogPasswordEdit>> window_;
};

TEST_P(SecretField, ClipboardAndUndoKeysDoNothing)
{
    const std::vector<QKeySequence> keys{QKeySequence("Ctrl+C"), QKeySequence("Ctrl+X"),
                                         QKeySequence("Ctrl+V"), QKeySequence("Shift+Ins"),
                                         QKeySequence("Shift+Del")};
    for (const QKeySequence& key : keys) {
        // Selected anew for each key: copy and cut act only on a selection, and a paste would
        // replace the whole text and be seen at once.
        field().selectAll();
        QTest::keySequence(window_->handle(), key);
        expectUntouched();
    }
    // Position 6 is the end of "secret". Moving there also drops the selection, so the next key
    // appends a character instead of replacing everything.
    field().setCursorPosition(6);
    QTest::keyClick(window_->handle(), Qt::Key_1);
    ASSERT_EQ(field().text(), "secret1");
    // The typed "1" is a change that undo could take back, so the text staying "secret1" shows
    // that the key has no effect.
    QTest::keySequence(window_->handle(), QKeySequence("Ctrl+Z"));
    EXPECT_EQ(field().text(), "secret1");
}

TEST_P(SecretField, MiddleClickPastesNothing)
{
    // A text different from the setup's, placed where a middle click pastes from on X11.
    clipboard()->setText("pasted", QClipboard::Selection);
    QTest::mouseClick(window_->handle(), Qt::MiddleButton, Qt::NoModifier, window_->inWindow(QPoint(40, 22)));
    QCoreApplication::processEvents();
    EXPECT_EQ(field().text(), "secret");
}

TEST_P(SecretField, MouseAndKeyboardSelectionsStayOffThePrimarySelection)
{
    const QPoint start = window_->inWindow(QPoint(14, 22));
    const QPoint end = window_->inWindow(QPoint(200, 22));
    QTest::mousePress(window_->handle(), Qt::LeftButton, Qt::NoModifier, start);
    QTest::mouseMove(window_->handle(), end);
    QTest::mouseRelease(window_->handle(), Qt::LeftButton, Qt::NoModifier, end);
    // Makes sure the drag really selected something; otherwise an untouched primary selection
    // would prove nothing.
    ASSERT_TRUE(field().hasSelectedText());
    expectUntouched();

    QTest::mouseDClick(window_->handle(), Qt::LeftButton, Qt::NoModifier, window_->inWindow(QPoint(30, 22)));
    expectUntouched();

    // Selecting from the start with Shift+End takes the keyboard's route to a selection, as the
    // drag and the double click took the mouse's.
    field().setCursorPosition(0);
    QTest::keyClick(window_->handle(), Qt::Key_End, Qt::ShiftModifier);
    ASSERT_EQ(field().selectedText(), "secret");
    expectUntouched();
    QTest::keySequence(window_->handle(), QKeySequence::SelectAll);
    expectUntouched();
}

TEST_P(SecretField, NoContextMenu)
{
    QTest::mouseClick(window_->handle(), Qt::RightButton, Qt::NoModifier, window_->inWindow(QPoint(40, 22)));
    // Gives a menu time to open, since checking at once could pass before it appears.
    QTest::qWait(50);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_TRUE(field().findChildren<QMenu*>().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(BothEchoModes, SecretField,
                         ::testing::Values(EchoCase{"Hidden", false}, EchoCase{"Shown", true}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

QImage iconImage(const QString& resource, int colorId)
{
    // Draws the reference picture for comparing icons. The fixed size has to equal that of the
    // eye's icon, because images of different sizes never compare equal.
    Primitives::ColoredSvg icon(resource, VdColor(colorId));
    icon.setFixedSize(24, 24);
    return painted(icon);
}

TEST(SecretFieldLook, EyeFontAndBorderFollowTheState)
{
    FieldWindow<DialogPasswordEdit> window("PIN-code");
    DialogPasswordEdit& field = window.field();
    Primitives::DialogPasswordWatchButton& eye = field.eyeButton();
    // render() is not const, so painting the button's icon needs a mutable reference; the icon
    // itself is not changed.
    auto& icon = const_cast<Primitives::ColoredSvg&>(eye.icon());
    const auto iconIs = [&](const QString& resource, int colorId) {
        return painted(icon) == iconImage(resource, colorId);
    };
    struct Look {
        int iconColor;
        bool crossed;
        bool wideBold;
    };
    const auto expectLook = [&](const Look& look, const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(icon.color().colorId, look.iconColor);
        EXPECT_TRUE(iconIs(look.crossed ? ":/images/eye_crossed" : ":/images/eye", look.iconColor));
        if (look.wideBold) {
            EXPECT_EQ(field.font().letterSpacingType(), QFont::AbsoluteSpacing);
            // Kept in 1/64 pixel.
            EXPECT_NEAR(field.font().letterSpacing(), 2.56, 1.0 / 64);
            // On this weight scale 75 is bold and 50 is normal.
            EXPECT_EQ(field.font().weight(), 75);
        } else {
            // No spacing: 100 percent, or 0 before any text came.
            EXPECT_EQ(field.font().letterSpacingType(), QFont::PercentageSpacing);
            EXPECT_TRUE(field.font().letterSpacing() == 100 || field.font().letterSpacing() == 0)
                << field.font().letterSpacing();
            EXPECT_EQ(field.font().weight(), 50);
        }
    };
    // The steps run on one field and build on each other. Colour 14 is expected only while the
    // field is both empty and hidden; text or the shown mode is enough for colour 5, and the wide
    // bold font needs hidden text.
    expectLook({14, false, false}, "empty");
    QTest::keyClicks(&field, "1234");
    expectLook({5, false, true}, "hidden text");
    eye.click();
    expectLook({5, true, false}, "shown text");
    field.clear();
    expectLook({5, true, false}, "shown, emptied");
    eye.click();
    expectLook({14, false, false}, "hidden again, empty");
}

TEST(SecretFieldLook, LetterSpacingFollowsTheScaleFactor)
{
    // The factor is global, so it is raised only while the field is built and filled, then put
    // back. The font keeps the spacing it got meanwhile: 2.56 * 2 = 5.12.
    GuiParams::setScaleFactor(2.0);
    DialogPasswordEdit field("PIN-code");
    field.setText("1");
    GuiParams::setScaleFactor(1.0);
    EXPECT_NEAR(field.font().letterSpacing(), 5.12, 1.0 / 64);
}

TEST(SecretFieldLook, BorderTableErrorWinsOverShown)
{
    struct Row {
        bool error;
        bool shown;
        int colorId;
        int width;
    };
    // Error decides first and gives colour 4 whatever the echo mode. Without an error, the shown
    // mode gives colour 5 at width 2 and the hidden one colour 6 at width 1.
    const std::vector<Row> rows{{false, false, 6, 1}, {true, false, 4, 2}, {false, true, 5, 2}, {true, true, 4, 2}};
    for (const Row& row : rows) {
        DialogPasswordEdit field("PIN-code");
        if (row.shown) {
            field.eyeButton().click();
        }
        field.setError(row.error);
        EXPECT_EQ(field.borderColor().colorId, row.colorId) << row.error << row.shown;
        EXPECT_EQ(field.borderWidth(), row.width) << row.error << row.shown;
        field.setError(false);
        // Clearing the error must bring back the border of the echo mode, so a shown field returns
        // to 5 and not to the plain 6.
        EXPECT_EQ(field.borderColor().colorId, row.shown ? 5 : 6);
    }
}

} // namespace
