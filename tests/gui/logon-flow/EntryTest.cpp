// The logon widget before anything reaches PAM: the page it starts on, the
// checks of the entries, the variants the host's settings and records
// call for, the button under the token form, the order of the token
// variants and the keys it keeps.
#include "LogonFlowFixture.h"

#include <filesystem>

#include <QtTest>

#include "core/Constants.h"
#include "primitives/buttons/DialogButton.h"
#include "primitives/containers/StackedWidget.h"
#include "primitives/login/LoginVariantButtons.h"
#include "primitives/login/LoginVariants.h"
#include "primitives/look/TrToQString.h"
#include "primitives/records/TokenModel.h"
#include "primitives/text/Label.h"
#include "token/Application.h"
#include "token/LocalUsers.h"
#include "utils/TokenMonitor.h"

namespace LogonFlowTest {
namespace {

using Kestrix::trToQString;
using Primitives::DialogButton;

// Tests what the logon widget shows and refuses before authentication starts. The tests first
// prepare the host, meaning its settings, user records and tokens, then make the widget and read
// its pages, buttons and error texts. The parameterised classes derive from this one and run one
// body over a table of cases. The helpers here read the shown login variants back from the widget.
class LogonEntry : public LogonFlowFixture {
protected:
    // Asks whether a button would be visible if the variant list were, so a hidden button isn't
    // counted while the count doesn't depend on a window on the screen.
    int passwordVariants()
    {
        int shown = 0;
        for (auto* button : widget().loginVariants().findChildren<Primitives::PasswordLoginButton*>()) {
            shown += button->isVisibleTo(&widget().loginVariants()) ? 1 : 0;
        }
        return shown;
    }

    // Keeps the order in which the variants are shown, which the ordering test relies on.
    QStringList shownTokenIds()
    {
        QStringList shown;
        for (const auto& variant : tokenVariants()) {
            shown << variant.second;
        }
        return shown;
    }
};

// With no token and no user given, the widget must settle on these defaults by itself.
TEST_F(LogonEntry, StartsOnThePasswordVariantWithItsForm)
{
    makeWidget();
    EXPECT_EQ(mainPage(), BaseWidget::Login);
    EXPECT_EQ(widget().formStack().currentPage(), BaseWidget::Password);
    EXPECT_FALSE(widget().loginVariants().selectedToken());
    EXPECT_TRUE(dialogButtonShown());
    EXPECT_EQ(dialogButtonKind(), DialogButton::Continue);
    EXPECT_TRUE(issueText().isEmpty());
}

// The error texts are untranslated source strings; the test translates them when it runs. An empty
// one means that the field must show no error.
struct EntryCase {
    const char* name;
    int variant;
    const char* login;
    const char* secret;
    // None means that the form has no such field; an empty string means that the field is there
    // and left blank, as in NoOtp.
    std::optional<const char*> otp;
    const char* loginError;
    const char* secretError;
    const char* otpError;
};

class LogonEntryChecks : public LogonEntry, public testing::WithParamInterface<EntryCase> {};

TEST_P(LogonEntryChecks, ReportsTheMissingEntryUnderItsFieldAndSendsNothing)
{
    const EntryCase& entry = GetParam();
    // Set before the widget is made, and to a domain type that offers the one-time password
    // variant, which one of the cases needs.
    setDomainType(Kestrix::DomainType::Ipa);
    insertToken(MonitorTest::Presets::vondrelQuill3());
    makeWidget();
    // The password form is the starting page, so its cases need no choice. The assertion after
    // this makes sure that the right form is filled in.
    if (entry.variant == BaseWidget::Token) {
        chooseToken(monitor().tokens().first().id.toStdString());
    } else if (entry.variant == BaseWidget::PasswordOtp) {
        chooseOtp();
    }
    ASSERT_EQ(widget().formStack().currentPage(), entry.variant);
    fill(entry.login, entry.secret, entry.otp ? std::optional<QString>(*entry.otp) : std::nullopt);
    widget().dialogButton().click();
    // The errors show on the event loop; a busy machine takes longer.
    QTest::qWait(50);
    // Polls every 20 ms, for up to 2 s more, until all three texts match. Running out of time
    // isn't an error in itself: the expectations below then fail and show the text that is wrong.
    for (int waited = 0; waited < 2000 && (loginError() != trToQString(entry.loginError) ||
                                           passwordError() != trToQString(entry.secretError) ||
                                           otpError() != trToQString(entry.otpError));
         waited += 20) {
        QTest::qWait(20);
    }

    EXPECT_EQ(mainPage(), BaseWidget::Login);
    EXPECT_EQ(loginError(), trToQString(entry.loginError));
    EXPECT_EQ(passwordError(), trToQString(entry.secretError));
    EXPECT_EQ(otpError(), trToQString(entry.otpError));
    // An incomplete entry must stop at the form, so the driver has recorded no call.
    EXPECT_TRUE(driver().calls().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogonEntryChecks,
    testing::Values(EntryCase{"NoLogin", BaseWidget::Password, "", "pw", std::nullopt, "Enter login", "", ""},
                    EntryCase{"NoPassword", BaseWidget::Password, "alice", "", std::nullopt, "", "Enter password", ""},
                    EntryCase{"NoOtp", BaseWidget::PasswordOtp, "alice", "pw", "", "", "", "Enter OTP"},
                    EntryCase{"NoPin", BaseWidget::Token, "alice@corp.test", "", std::nullopt, "", "Enter PIN-code",
                              ""}),
    CaseName());

// The last case has no settings file at all and still expects the variant to be offered.
struct OtpCase {
    const char* name;
    std::optional<Kestrix::DomainType> domain; // none: no settings file
    bool offered;
};

class LogonOtpVariant : public LogonEntry, public testing::WithParamInterface<OtpCase> {};

TEST_P(LogonOtpVariant, FollowsTheDomainType)
{
    if (GetParam().domain) {
        setDomainType(*GetParam().domain);
    } else {
        // Goes before makeWidget, like the settings of the other cases. Removing a file that isn't
        // there raises no error.
        std::filesystem::remove(std::filesystem::path(Kestrix::kConfigDir) / "kestrix.conf");
    }
    makeWidget();
    // The plain password button counts as one; the one-time password button makes it two.
    EXPECT_EQ(passwordVariants(), GetParam().offered ? 2 : 1);
    if (!GetParam().domain) {
        // Exactly one message, so looking for the file repeatedly must not fill the log.
        EXPECT_EQ(log_->countContaining("ERROR: Can't find kestrix configuration file"), 1U);
    }
}

INSTANTIATE_TEST_SUITE_P(Domains, LogonOtpVariant,
                         testing::Values(OtpCase{"ipa", Kestrix::DomainType::Ipa, true},
                                         OtpCase{"aldpro", Kestrix::DomainType::AldPro, true},
                                         OtpCase{"rosadd", Kestrix::DomainType::RosAdd, true},
                                         OtpCase{"ad", Kestrix::DomainType::Ad, false},
                                         OtpCase{"none", Kestrix::DomainType::None, false},
                                         OtpCase{"NoSettingsFile", std::nullopt, true}),
                         CaseName());

// The table pairs what the host has on record for the user with whether the token is then
// compulsory. A strong password record requires it even with no policy, while CertAndPass leaves
// the choice to the user.
struct HostRecordCase {
    const char* name;
    Kestrix::AuthType authType;
    Kestrix::LoginPolicy policy;
    bool tokenRequired;
};

class LogonHostRecord : public LogonEntry, public testing::WithParamInterface<HostRecordCase> {};

// Follows one user from a missing token to an inserted one. While a required token is missing, the
// password pages show no button; once it appears, the widget must turn to it unasked. Without the
// requirement the button stays and inserting the token changes nothing.
TEST_P(LogonHostRecord, DecidesWhetherTheUsersTokenIsRequiredAndChosen)
{
    const HostRecordCase& record = GetParam();
    setDomainType(Kestrix::DomainType::Ipa);
    // The token is put in only once the screen runs; its identifier first.
    const std::string id = insertToken(MonitorTest::Presets::vondrelQuill3(), {hostAccount("bob")});
    removeToken(id);
    // A fresh token library, which has not seen the token yet.
    Kestrix::Application::destroy();
    // Ties the user to the identifier learnt above, so the record refers to a token that isn't in
    // at the moment.
    Kestrix::saveLocalUsers({{"bob", id, {0x01}, record.authType, "", record.policy}});

    makeWidget(Username("bob"));
    EXPECT_EQ(widget().tokenRequired(), record.tokenRequired);
    EXPECT_EQ(dialogButtonShown(), !record.tokenRequired);
    // Looks at the other password page as well, then goes back, so that the checks below start
    // from the password form.
    chooseOtp();
    EXPECT_EQ(dialogButtonShown(), !record.tokenRequired);
    choosePassword();

    libraryOf(id).insert(0, "0000000B");
    // The identifier must be the one saved in the record; with another the wait would fail.
    ASSERT_TRUE(waitUntil([&] { return monitor().hasToken(QString::fromStdString(id)); }));
    if (record.tokenRequired) {
        EXPECT_EQ(widget().formStack().currentPage(), BaseWidget::Token);
        // An assertion, because the next line dereferences the selected token.
        ASSERT_TRUE(widget().loginVariants().selectedToken());
        EXPECT_EQ(widget().loginVariants().selectedToken()->id.toStdString(), id);
    } else {
        EXPECT_EQ(widget().formStack().currentPage(), BaseWidget::Password);
        EXPECT_FALSE(widget().loginVariants().selectedToken());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Records, LogonHostRecord,
    testing::Values(HostRecordCase{"CertOnly", Kestrix::AuthType::Cert, Kestrix::LoginPolicy::CertOnly, true},
                    HostRecordCase{"StrongPassword", Kestrix::AuthType::Passwd, Kestrix::LoginPolicy::None, true},
                    HostRecordCase{"CertAndPass", Kestrix::AuthType::Cert, Kestrix::LoginPolicy::CertAndPass, false}),
    CaseName());

// A change is applied to a usable token of the VondrelQuill3 model with one domain user, so a case
// states just its difference from that.
struct ButtonCase {
    const char* name;
    std::function<void(Primitives::TokenDesc&)> change;
    std::optional<int> button; // none: hidden
};

class LogonTokenButton : public LogonEntry, public testing::WithParamInterface<ButtonCase> {};

// Passes a handmade description to the widget, with no token inserted. Taken together, the cases
// offer Unblock when the user PIN is blocked, the administrator's isn't, the model is
// VondrelQuill3 or JaCartaPki, the token has users and its own data could be read. If the host's
// records are unreadable, one of the users must be a domain user.
TEST_P(LogonTokenButton, ContinueUnblockOrNone)
{
    makeWidget();
    Primitives::TokenDesc token;
    token.id = "0000000011";
    token.model = Primitives::VondrelQuill3;
    token.users = {Username("alice@corp.test")};
    GetParam().change(token);
    widget().showTokenLogin(token);
    EXPECT_EQ(widget().formStack().currentPage(), BaseWidget::Token);
    // Stops on a mismatch, so the kind of button is compared only when one is shown.
    ASSERT_EQ(dialogButtonShown(), GetParam().button.has_value());
    if (GetParam().button) {
        EXPECT_EQ(dialogButtonKind(), *GetParam().button);
    }
}

// The common start of the blocked cases. It leaves the model alone, so used by itself it tests the
// VondrelQuill3 model.
const auto blocked = [](Primitives::TokenDesc& token) { token.userPinBlocked = true; };

INSTANTIATE_TEST_SUITE_P(
    Records, LogonTokenButton,
    testing::Values(
        ButtonCase{"Usable", [](Primitives::TokenDesc&) {}, DialogButton::Continue},
        ButtonCase{"NoUsers", [](Primitives::TokenDesc& desc) { desc.users.clear(); }, std::nullopt},
        ButtonCase{"AdminPinBlockedOnly", [](Primitives::TokenDesc& desc) { desc.adminPinBlocked = true; },
                   DialogButton::Continue},
        ButtonCase{"BlockedMakersModel", blocked, DialogButton::Unblock},
        ButtonCase{"BlockedJaCartaPki",
                   [](Primitives::TokenDesc& desc) {
                       blocked(desc);
                       desc.model = Primitives::JaCartaPki;
                   },
                   DialogButton::Unblock},
        ButtonCase{"BlockedJaCartaGost",
                   [](Primitives::TokenDesc& desc) {
                       blocked(desc);
                       desc.model = Primitives::JaCartaGost;
                   },
                   std::nullopt},
        ButtonCase{"BlockedYubiKey",
                   [](Primitives::TokenDesc& desc) {
                       blocked(desc);
                       desc.model = Primitives::YubiKey;
                   },
                   std::nullopt},
        ButtonCase{"BlockedWithoutUsers",
                   [](Primitives::TokenDesc& desc) {
                       blocked(desc);
                       desc.users.clear();
                   },
                   std::nullopt},
        ButtonCase{"BothPinsBlocked",
                   [](Primitives::TokenDesc& desc) {
                       blocked(desc);
                       desc.adminPinBlocked = true;
                   },
                   std::nullopt},
        ButtonCase{"BlockedHostRecordsUnreadableLocalUsersOnly",
                   [](Primitives::TokenDesc& desc) {
                       blocked(desc);
                       desc.localRecordsError = true;
                       // A name without a domain, so this token has nobody but a local user, whose
                       // host record can't be read.
                       desc.users = {Username("bob")};
                   },
                   std::nullopt},
        ButtonCase{"BlockedHostRecordsUnreadableWithADomainUser",
                   [](Primitives::TokenDesc& desc) {
                       blocked(desc);
                       desc.localRecordsError = true;
                       // The same fault with a domain user added, and that is enough to bring the
                       // Unblock button back.
                       desc.users = {Username("bob"), Username("alice@corp.test")};
                   },
                   DialogButton::Unblock},
        ButtonCase{"BlockedInfoUnreadable",
                   [](Primitives::TokenDesc& desc) {
                       blocked(desc);
                       desc.tokenInfoError = true;
                   },
                   std::nullopt},
        ButtonCase{"BlockedRecordsOnTokenUnreadable",
                   [](Primitives::TokenDesc& desc) {
                       blocked(desc);
                       desc.tokenRecordsError = true;
                   },
                   std::nullopt}),
    CaseName());

TEST_F(LogonEntry, ShowsUsableTokensFirstAndTheOldestFirst)
{
    const std::string older = insertToken(MonitorTest::Presets::vondrelQuill3("0000000B"));
    // Inserted without accounts, so nobody can log on with it.
    const std::string unusable = insertToken(MonitorTest::Presets::vondrelPebble("0000000D"), {});
    makeWidget();
    const std::string newer = insertToken(MonitorTest::Presets::vondrelRelay("0000000E"));
    ASSERT_TRUE(waitUntil([&] { return monitor().hasToken(QString::fromStdString(newer)); }));

    const QStringList known = {QString::fromStdString(older), QString::fromStdString(unusable),
                               QString::fromStdString(newer)};
    QStringList monitorOrder;
    for (const Primitives::TokenDesc& token : monitor().tokens()) {
        monitorOrder << token.id;
    }
    // Makes the next check worth something: the monitor lists unusable, newer, older. The screen
    // has to put the usable ones first and the older of them in front, giving older, newer,
    // unusable, which differs from the monitor's order in every place.
    EXPECT_EQ(monitorOrder, (QStringList{known[1], known[2], known[0]}));
    EXPECT_EQ(shownTokenIds(), (QStringList{known[0], known[2], known[1]}));
}

// Records the keys that reach it.
class KeyRecorder : public QWidget {
public:
    QList<int> keys;

protected:
    // Doesn't call the base class, so a key that arrives here is recorded and goes no further.
    void keyPressEvent(QKeyEvent* event) override { keys << event->key(); }
};

// Qt hands a key that a widget ignores to its parent, so the recorder sees just what the logon
// widget let through: F5 but not Escape.
TEST_F(LogonEntry, KeepsEscapeAndPassesOtherKeysOn)
{
    makeWidget();
    KeyRecorder parent;
    widget().setParent(&parent);
    QTest::keyClick(&widget(), Qt::Key_Escape);
    QTest::keyClick(&widget(), Qt::Key_F5);
    EXPECT_EQ(parent.keys, (QList<int>{Qt::Key_F5}));
    // Has to happen before the recorder goes out of scope, because a QWidget deletes its children
    // and the fixture's widget would go with it.
    widget().setParent(nullptr);
}

} // namespace
} // namespace LogonFlowTest
