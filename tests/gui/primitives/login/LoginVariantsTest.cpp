// The login variants column: which entry each refill checks and what it
// reports, the status icons and identifier lines of token entries, sizes,
// the notices, and an idle column that paints no more.
#include <optional>
#include <vector>

#include <QCoreApplication>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <QtTest>
#include <gtest/gtest.h>

#include "RussianLocale.h"
#include "primitives/containers/ScrollArea.h"
#include "primitives/login/LoginVariantButtons.h"
#include "primitives/login/LoginVariantNotices.h"
#include "primitives/login/LoginVariants.h"
#include "primitives/text/Label.h"

namespace {

using Primitives::LoginVariants;
using Primitives::TokenDesc;

// Fills LoginVariants columns through update(), clicks their entries and compares signals, checked
// state, geometry and texts with what is expected. The helpers look entries up afresh by their
// visible text on each call, so no test keeps a button pointer across a refill. SignalLog hears
// only what is emitted after it is connected, so tests do their setup first and create the log
// afterwards. The Selection and Notices suites are table driven, one row per case, while the other
// tests build their tokens in place.
TokenDesc token(const QString& id, int model = 1)
{
    TokenDesc desc;
    desc.id = id;
    desc.model = model;
    desc.users = {Username("ivan")};
    return desc;
}

// What the column reports, in order: "password", "otp", "token:<id>".
class SignalLog {
public:
    // context_ is the receiver of each connection, so destroying the log cuts them. Members die in
    // reverse order, context_ before entries, so no lambda can append to a list that is already
    // gone.
    explicit SignalLog(LoginVariants& column)
    {
        QObject::connect(&column, &LoginVariants::loginAndPasswordVariantSelected, &context_,
                         [this] { entries << "password"; });
        QObject::connect(&column, &LoginVariants::otpVariantSelected, &context_, [this] { entries << "otp"; });
        QObject::connect(&column, &LoginVariants::tokenVariantSelected, &context_,
                         [this](const TokenDesc& desc) { entries << "token:" + desc.id; });
    }
    QStringList entries;

private:
    QObject context_;
};

// The scroll area must already hold its widget, because the result is dereferenced at once.
QWidget& content(LoginVariants& column) { return *column.scrollArea().widget(); }

// The checked entry by its text: the caption of a password way, the
// identifier of a token.
QString checkedEntry(LoginVariants& column)
{
    // Collects all checked entries instead of stopping at the first: with both A and B checked the
    // result is "A,B", which fails a comparison with "A". With nothing checked it is empty.
    QStringList checked;
    for (QAbstractButton* button : content(column).findChildren<QAbstractButton*>()) {
        if (!button->isChecked()) {
            continue;
        }
        if (auto* id = button->findChild<Primitives::Label*>("Identifier")) {
            checked << id->text();
        } else {
            checked << button->findChild<Primitives::Label*>()->text();
        }
    }
    return checked.join(",");
}

// Compares the whole text, so "Password" does not find "Password and OTP". The result is nullptr
// when nothing matches, which the tests also use to check that an entry is absent.
QAbstractButton* entryNamed(LoginVariants& column, const QString& name)
{
    for (QAbstractButton* button : content(column).findChildren<QAbstractButton*>()) {
        auto* id = button->findChild<Primitives::Label*>("Identifier");
        const QString text = id ? id->text() : button->findChild<Primitives::Label*>()->text();
        if (text == name) {
            return button;
        }
    }
    return nullptr;
}

// The input of one update(): token ids in list order and the token asked for. With requested
// unset, the column falls back on the token it remembers, if that is still listed.
struct Refill {
    QStringList ids;
    std::optional<QString> requested;
};

// The earlier refills give the column something to remember, last is the refill under test, and
// the remaining fields are what must follow from it. An unset selected means that a password entry
// is checked. The underscore in signals_ is needed because Qt's headers define signals as a macro.
struct SelectionCase {
    const char* name;
    std::vector<Refill> earlier; // before the log starts
    Refill last;
    QStringList signals_;
    const char* checked;
    std::optional<QString> selected;
};

class Selection : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(Selection, ChecksAndReports)
{
    // Built without the OTP way, so a single password entry stands beside the tokens.
    LoginVariants column(false);
    const auto refill = [&](const Refill& step) {
        QList<TokenDesc> tokens;
        for (const QString& id : step.ids) {
            tokens << token(id);
        }
        column.update(tokens, step.requested, false);
    };
    for (const Refill& step : GetParam().earlier) {
        refill(step);
    }
    SignalLog log(column);
    refill(GetParam().last);
    EXPECT_EQ(log.entries, GetParam().signals_);
    EXPECT_EQ(checkedEntry(column), GetParam().checked);
    // Stops the test on a mismatch, since the comparison below dereferences selectedToken() and
    // must not do so when it is unset.
    ASSERT_EQ(column.selectedToken().has_value(), GetParam().selected.has_value());
    if (GetParam().selected) {
        EXPECT_EQ(column.selectedToken()->id, *GetParam().selected);
    }
}

// The order of precedence is requested token, remembered token, password. After a refill that
// chose A, the list {B, A} with B requested gives "token:B", so a request wins wherever it stands
// in the list. Keeping A, or requesting A again, reports nothing. When A has left the list, the
// column falls back to the password and reports it twice within one refill; the table pins both
// reports.
INSTANTIATE_TEST_SUITE_P(
    LoginVariants, Selection,
    ::testing::Values(
        SelectionCase{"EmptyListPasswordTwice", {}, {{}, std::nullopt}, {"password", "password"}, "Password", {}},
        SelectionCase{"NoRequestPasswordTwice", {}, {{"A", "B"}, std::nullopt}, {"password", "password"}, "Password", {}},
        SelectionCase{"RequestedIsChosen", {}, {{"A", "B"}, "B"}, {"token:B"}, "B", "B"},
        SelectionCase{"UnknownRequestFallsBack", {}, {{"A"}, "Z"}, {"password", "password"}, "Password", {}},
        SelectionCase{"RememberedQuietlyAgain", {{{"A", "B"}, "A"}}, {{"A", "B"}, std::nullopt}, {}, "A", "A"},
        SelectionCase{"RememberedGone", {{{"A", "B"}, "A"}}, {{"B"}, std::nullopt}, {"password", "password"},
                      "Password", {}},
        SelectionCase{"RequestedAfterRemembered", {{{"A", "B"}, "A"}}, {{"A", "B"}, "B"}, {"token:B"}, "B", "B"},
        SelectionCase{"RequestedBeforeRemembered", {{{"A", "B"}, "A"}}, {{"B", "A"}, "B"}, {"token:B"}, "B", "B"},
        SelectionCase{"RequestedIsTheRemembered", {{{"A"}, "A"}}, {{"A"}, "A"}, {}, "A", "A"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(LoginVariantsClicks, CheckedEntriesAndTheOtpWay)
{
    LoginVariants column(true);
    column.update({token("A"), token("B")}, QString("A"), false);
    SignalLog log(column);
    EXPECT_NE(entryNamed(column, "Password and OTP"), nullptr);

    entryNamed(column, "A")->click();
    EXPECT_TRUE(log.entries.isEmpty()) << "the checked token entry stays checked and quiet";
    EXPECT_TRUE(entryNamed(column, "A")->isChecked());

    entryNamed(column, "B")->click();
    entryNamed(column, "Password and OTP")->click();
    // Moving from B to a password way drops the selected token immediately, without waiting for a
    // refill.
    EXPECT_FALSE(column.selectedToken().has_value());
    // Password ways report again when clicked while already checked, unlike token entries. Two
    // clicks on each therefore give two "otp" and two "password" entries.
    entryNamed(column, "Password and OTP")->click();
    entryNamed(column, "Password")->click();
    entryNamed(column, "Password")->click();
    EXPECT_EQ(log.entries, (QStringList{"token:B", "otp", "otp", "password", "password"}));

    // Forgotten: a refill no longer brings B back.
    log.entries.clear();
    // The same refill keeps a token that is still selected, as in RememberedQuietlyAgain; here the
    // password clicks left nothing to remember.
    column.update({token("A"), token("B")}, std::nullopt, false);
    EXPECT_EQ(checkedEntry(column), "Password");
}

// Both blocked tokens have the same PIN flag and differ in model: model 6 gets only icon 1, while
// model 5 gets icon 0 as well, the one that a token without users also shows.
TEST(LoginVariantsTokens, StatusIconsStackDownTheCorner)
{
    struct Row {
        const char* name;
        TokenDesc desc;
        QList<int> icons;
    };
    TokenDesc noUsers = token("n");
    noUsers.users.clear();
    TokenDesc unblockable = token("u", 6);
    unblockable.userPinBlocked = true;
    TokenDesc lost = token("l", 5);
    lost.userPinBlocked = true;
    const std::vector<Row> rows{{"usable", token("ok"), {}},
                                {"blocked, unblockable", unblockable, {1}},
                                {"no users", noUsers, {0}},
                                {"blocked for good", lost, {0, 1}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(LoginVariants::tokenStatusIcons(row.desc), row.icons);
        Primitives::TokenLoginButton button(row.desc.model, row.desc, row.icons);
        // The place follows the position in the list, not the icon's number. For {0, 1},
        // StatusIcon0 sits at y = 12 and StatusIcon1 at 12 + 24 = 36; for {1} alone, StatusIcon1
        // moves up to y = 12.
        for (int index = 0; index < row.icons.size(); ++index) {
            auto* icon = button.findChild<QSvgWidget*>(QString("StatusIcon%1").arg(row.icons.at(index)),
                                                       Qt::FindDirectChildrenOnly);
            ASSERT_NE(icon, nullptr);
            EXPECT_EQ(icon->geometry(), QRect(12, 12 + 24 * index, 24, 24));
            // The widget exists and has its geometry even if its picture could not be loaded; only
            // the renderer tells whether an SVG was read.
            EXPECT_TRUE(icon->renderer()->isValid());
        }
    }
}

// For models 5 and 6 the first line runs through the first hyphen and the second holds what
// follows the last one, so "AB-CD-PKI" shows as "AB-" and "PKI" without the middle part. An
// identifier with no hyphen stays whole, as do hyphenated ones of models 1 and 7.
TEST(LoginVariantsTokens, IdentifierOnTwoLinesForJaCartaOnly)
{
    struct Row {
        int model;
        const char* id;
        const char* shown;
    };
    const std::vector<Row> rows{{5, "0123456789-GOST", "0123456789-\nGOST"},
                                {6, "AB-CD-PKI", "AB-\nPKI"},
                                {5, "NOHYPHEN", "NOHYPHEN"},
                                {1, "0123-4567", "0123-4567"},
                                {7, "12-34", "12-34"}};
    for (const Row& row : rows) {
        Primitives::TokenLoginButton button(row.model, token(row.id, row.model), {});
        EXPECT_EQ(button.findChild<Primitives::Label*>("Identifier")->text(), row.shown) << row.id;
    }
}

TEST(LoginVariantsLayout, Sizes)
{
    LoginVariants column(true);
    TokenDesc jacarta = token("0123456789-GOST", 5);
    column.update({token("A"), jacarta}, std::nullopt, false);
    // Sizes are settled only once the widget is shown and its pending layout events have run, so
    // both steps precede the measurements.
    column.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(column.size(), QSize(192, 480));
    auto* caption = column.findChild<Primitives::LoginVariantsLabel*>();
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->size(), QSize(192, 50));
    // Two password entries, because the column was built with the OTP way.
    const auto passwords = content(column).findChildren<Primitives::PasswordLoginButton*>();
    ASSERT_EQ(passwords.size(), 2);
    for (auto* entry : passwords) {
        EXPECT_EQ(entry->size(), QSize(168, 44));
    }
    // Counting the token entries keeps the loop from passing unnoticed when it finds none. Their
    // height is checked as a range, above 64 and up to 148, while the width is fixed.
    int tokens = 0;
    for (QAbstractButton* entry : content(column).findChildren<QAbstractButton*>()) {
        if (entry->findChild<Primitives::Label*>("Identifier") != nullptr) {
            ++tokens;
            EXPECT_EQ(entry->width(), 168);
            EXPECT_LE(entry->height(), 148);
            EXPECT_GT(entry->height(), 64);
        }
    }
    EXPECT_EQ(tokens, 2);
}

// Paint events anywhere in the program while it lives.
class PaintCounter : public QObject {
public:
    // A filter on the application object sees the events of all widgets in the main thread, so a
    // repaint by a child entry counts as much as one by the column. Qt drops the filter when this
    // object is destroyed.
    PaintCounter() { QCoreApplication::instance()->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Returning false lets every event go on to its receiver, so counting does not change what
        // is painted.
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

// A widget that schedules another paint while painting keeps the program
// repainting, a core's worth of CPU, with nothing changing on screen.
TEST(LoginVariantsIdle, AShownColumnStopsPainting)
{
    LoginVariants column(true);
    column.update({token("A")}, std::nullopt, false);
    column.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&column));
    // Showing the window brings paints of its own. They get 100 ms to finish before the counter is
    // created, so that it sees only repaints of an idle column.
    QTest::qWait(100);
    ASSERT_FALSE(checkedEntry(column).isEmpty());

    const PaintCounter counter;
    QTest::qWait(300);
    EXPECT_EQ(counter.paints, 0);
}

struct NoticeCase {
    const char* name;
    bool withTokens;
    bool librariesMissing;
    bool pkcs11Notice;
    bool noTokensNotice;
};

// Each case makes a fresh column and fills it once, so no notice can be left over from an earlier
// refill.
class Notices : public ::testing::TestWithParam<NoticeCase> {};

TEST_P(Notices, BelowTheEntries)
{
    LoginVariants column(false);
    QList<TokenDesc> tokens;
    if (GetParam().withTokens) {
        tokens << token("A");
    }
    column.update(tokens, std::nullopt, GetParam().librariesMissing);
    EXPECT_EQ(content(column).findChild<Primitives::Pkcs11NotFound*>() != nullptr, GetParam().pkcs11Notice);
    EXPECT_EQ(content(column).findChild<Primitives::TokenNotInserted*>() != nullptr, GetParam().noTokensNotice);
    EXPECT_EQ(entryNamed(column, "A") != nullptr, GetParam().withTokens);
}

// Missing libraries take precedence over an empty list: EmptyMissing shows the PKCS#11 notice and
// not the one about absent tokens. TokensMissing shows that notice beside the token entry instead
// of replacing it. Neither notice appears when tokens are listed and the libraries are present.
INSTANTIATE_TEST_SUITE_P(LoginVariants, Notices,
                         ::testing::Values(NoticeCase{"EmptyPresent", false, false, false, true},
                                           NoticeCase{"EmptyMissing", false, true, true, false},
                                           NoticeCase{"TokensMissing", true, true, true, false},
                                           NoticeCase{"TokensPresent", true, false, false, false}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(LoginVariantsTexts, NoticesAndCaptionInBothLanguages)
{
    // Makes new widgets on every call, so the second call builds its texts while the Russian
    // locale is in place.
    const auto texts = [] {
        Primitives::Pkcs11NotFound missing;
        Primitives::TokenNotInserted none;
        Primitives::LoginVariantsLabel caption;
        return QStringList{missing.findChild<Primitives::Label*>("NoticeText")->text(),
                           none.findChild<Primitives::Label*>("NoticeText")->text(),
                           caption.findChild<Primitives::Label*>()->text()};
    };
    EXPECT_EQ(texts(), (QStringList{"PKCS#11 libraries\nare missing.\nConnected devices\nwill not be visible.",
                                    "No connected devices\nfound", "Login variants"}));
    // Lives until the end of the test, so the English comparison has to come before it.
    const RussianLocale russian;
    ASSERT_TRUE(russian.available());
    EXPECT_EQ(texts(), (QStringList{QString::fromUtf8("Библиотеки PKCS#11\nне установлены.\nУстройства\nне будут видны."),
                                    QString::fromUtf8("Устройства\nне найдены"),
                                    QString::fromUtf8("Способы входа")}));
}

} // namespace
