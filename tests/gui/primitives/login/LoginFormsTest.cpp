// The login forms on a real X server (focus is real only there): what each
// factory builds and where the focus goes, the reasons a token cannot be
// used, the expired-certificate page, Enter, the secret field's messages,
// the text buttons and the token rows.
#include <functional>

#include <QPainter>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>
#include <gtest/gtest.h>

#include "RussianLocale.h"
#include "primitives/buttons/NavigationButton.h"
#include "primitives/containers/StackedWidget.h"
#include "primitives/fields/DialogPasswordEdit.h"
#include "primitives/fields/PasswordBox.h"
#include "primitives/fields/PromptedDialogLineEdit.h"
#include "primitives/login/LoginDisabledInfo.h"
#include "primitives/login/LoginHolder.h"
#include "primitives/login/LoginTokenInfo.h"
#include "primitives/look/DrawingUtils.h"
#include "primitives/look/GuiParams.h"
#include "primitives/look/TrToQString.h"
#include "primitives/records/TokenIssues.h"
#include "primitives/text/Label.h"

namespace {

using Primitives::LoginHolder;
using Primitives::TokenDesc;

// The flags and the certificate days stay at their defaults, so a token with at least one user has
// no issues until a test adds them.
TokenDesc token(QList<Username> users, int model = 1)
{
    TokenDesc desc;
    desc.id = QStringLiteral("0A1B2C3D");
    desc.model = model;
    desc.users = std::move(users);
    return desc;
}

// Expected texts go through the same catalogue as the widgets' own, so the comparisons do not
// depend on the language in use.
QString tr(const char* text) { return Kestrix::trToQString(text); }

// The notice and the token rows have no meta-object of their own, so
// findChild would take any widget for them.
template <typename Widget>
Widget* findWidget(const QWidget& parent)
{
    // The search covers descendants at every depth but not the parent itself, and the first match
    // wins.
    for (QWidget* child : parent.findChildren<QWidget*>()) {
        if (auto* found = dynamic_cast<Widget*>(child)) {
            return found;
        }
    }
    return nullptr;
}

// Texts of the notice's lines below its heading.
QStringList reasonsShown(const QWidget& form)
{
    // A form without a notice gives an empty list, so callers need no check of their own.
    auto* notice = findWidget<Primitives::LoginDisabledInfo>(form);
    if (notice == nullptr) {
        return {};
    }
    QStringList texts;
    for (const QWidget* child : notice->findChildren<QWidget*>()) {
        if (const auto* label = dynamic_cast<const Primitives::Label*>(child)) {
            texts << label->text();
        }
    }
    // Relies on the heading being the first label among the notice's children. The list must not
    // be empty here, so a notice has to have at least one label.
    texts.removeFirst(); // the heading
    return texts;
}

// A window of its own, active, so that focus moves for real.
class ShownForm {
public:
    // The layout makes the form a child of window_, which then deletes it; form_ only points to
    // it. A form passed in here must therefore not be owned by a smart pointer as well.
    explicit ShownForm(LoginHolder* form) : form_(form)
    {
        auto* layout = new QVBoxLayout(&window_);
        layout->addWidget(form_);
        window_.resize(GuiParams::scaled(362), window_.sizeHint().height());
        window_.show();
        window_.activateWindow();
        // The wait can time out. The result is kept for the test body to assert on, because a
        // fatal gtest assertion cannot be used in a constructor.
        active_ = QTest::qWaitForWindowActive(&window_);
    }
    bool active() const { return active_; }
    LoginHolder& form() const { return *form_; }

    // The widget that has the focus after the form is given it.
    QWidget* focusAfterSetFocus() const
    {
        // The form is asked rather than a particular field, so the result shows where the form
        // itself passes the focus on. Pending events are handled before the answer is read.
        form_->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        return QApplication::focusWidget();
    }

private:
    QWidget window_;
    LoginHolder* form_;
    bool active_ = false;
};

// What loginWidget() is expected to be: null, an entry field, or the token and user rows.
enum class LoginKind { None, Field, Rows };
// Where the form should send the focus. None means that it has no focus proxy at all.
enum class Focus { None, Login, Secret };

// One row of the factory table. make is a function so that the widget is built inside the running
// test and not while the parameter list is being set up.
struct FormCase {
    const char* name;
    std::function<LoginHolder*()> make;
    LoginKind login;
    // Stands for the password box too: the test expects both to be present or both to be missing.
    bool secretStack;
    bool otpBox;
    bool notice;
    Focus focus;
    // Expected from the form and from its login data alike; the table has 0 for the token forms
    // and 1 for the password forms.
    int type;
    bool enterLogsIn;
};

// Only the TEST_P cases use this fixture. They are registered under the Factories prefix, so the
// plain TESTs that share the name Forms stay a separate suite.
class Forms : public ::testing::TestWithParam<FormCase> {};

// Builds the form in an active window, compares its parts with the table row, then checks the
// focus and finally the Enter keys.
TEST_P(Forms, HoldTheirPartsAndGiveTheFocusToTheirTarget)
{
    const FormCase& c = GetParam();
    ShownForm shown(c.make());
    ASSERT_TRUE(shown.active());
    LoginHolder& form = shown.form();

    switch (c.login) {
    case LoginKind::None:
        EXPECT_EQ(form.loginWidget(), nullptr);
        break;
    case LoginKind::Field:
        EXPECT_NE(qobject_cast<Primitives::PromptedDialogLineEdit*>(form.loginWidget()), nullptr);
        break;
    case LoginKind::Rows:
        EXPECT_NE(dynamic_cast<Primitives::LoginTokenInfo*>(form.loginWidget()), nullptr);
        break;
    }
    EXPECT_EQ(form.secretStack() != nullptr, c.secretStack);
    EXPECT_EQ(form.passwordBox() != nullptr, c.secretStack);
    EXPECT_EQ(form.otpBox() != nullptr, c.otpBox);
    EXPECT_EQ(findWidget<Primitives::LoginDisabledInfo>(form) != nullptr, c.notice);
    EXPECT_EQ(form.type(), c.type);
    EXPECT_EQ(form.authTokDesc().type, c.type);
    // Nothing has been typed yet, so the one-time password is present because the box exists and
    // not because it has text. An empty box still yields a value.
    EXPECT_EQ(form.authTokDesc().otp.has_value(), c.otpBox);
    if (c.otpBox) {
        // A term of its own, though the catalogue has a translation.
        EXPECT_EQ(form.otpBox()->edit().placeholder(), "OTP");
    }

    QWidget* focused = shown.focusAfterSetFocus();
    switch (c.focus) {
    case Focus::None:
        EXPECT_EQ(form.focusProxy(), nullptr);
        break;
    case Focus::Login:
        ASSERT_NE(form.loginWidget(), nullptr);
        // The focus lands on the inner line edit and not on the login widget itself, hence the
        // ancestor check.
        EXPECT_TRUE(form.loginWidget()->isAncestorOf(focused));
        break;
    case Focus::Secret:
        EXPECT_EQ(focused, &form.passwordBox()->edit());
        break;
    }

    // The spy is created after the focus step, so it counts only what the keys cause. Return and
    // the keypad's Enter each ask for one login, which makes 2; a form that shows a notice instead
    // of a secret must give 0.
    QSignalSpy requested(&form, &LoginHolder::loginRequested);
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(&form, key);
    }
    EXPECT_EQ(requested.count(), c.enterLogsIn ? 2 : 0);
}

// Plain data without widgets, so it can be built at namespace scope before any application object
// exists.
const TokenDesc kOneUser = token({Username("ivan")});
// The lambda is called on the spot, which lets the flag be set while the constant stays const.
const TokenDesc kBlocked = [] {
    TokenDesc desc = token({Username("ivan")});
    desc.userPinBlocked = true;
    return desc;
}();

// The values after each factory are login kind, secret stack, one-time password box, notice,
// focus, type and Enter. In each row a notice goes with no secret stack, no focus target and no
// login on Enter. UserPasswordOtpTokenRequired shows that this holds even though its one-time
// password box remains. The names become part of the test names, so they must be unique and free
// of spaces.
INSTANTIATE_TEST_SUITE_P(
    Factories, Forms,
    ::testing::Values(
        FormCase{"Password", [] { return LoginHolder::createPasswordForm({}); }, LoginKind::Field, true, false,
                 false, Focus::Login, 1, true},
        FormCase{"PasswordOtp", [] { return LoginHolder::createPasswordOtpForm({"ivan", "petr"}); },
                 LoginKind::Field, true, true, false, Focus::Login, 1, true},
        FormCase{"Token", [] { return LoginHolder::createTokenForm(kOneUser); }, LoginKind::Field, true, false,
                 false, Focus::Secret, 0, true},
        FormCase{"TokenWithIssues", [] { return LoginHolder::createTokenForm(kBlocked); }, LoginKind::None, false,
                 false, true, Focus::None, 0, false},
        FormCase{"UserPassword", [] { return LoginHolder::createUserPasswordForm("ivan", false); },
                 LoginKind::Rows, true, false, false, Focus::Secret, 1, true},
        FormCase{"UserPasswordTokenRequired", [] { return LoginHolder::createUserPasswordForm("ivan", true); },
                 LoginKind::Rows, false, false, true, Focus::None, 1, false},
        FormCase{"UserPasswordOtp", [] { return LoginHolder::createUserPasswordOtpForm("ivan", false); },
                 LoginKind::Rows, true, true, false, Focus::Secret, 1, true},
        FormCase{"UserPasswordOtpTokenRequired",
                 [] { return LoginHolder::createUserPasswordOtpForm("ivan", true); }, LoginKind::Rows, false, true,
                 true, Focus::None, 1, false},
        FormCase{"UserToken", [] { return LoginHolder::createUserTokenForm(kOneUser, "ivan"); }, LoginKind::Rows,
                 true, false, false, Focus::Secret, 0, true},
        FormCase{"UserTokenWithIssues", [] { return LoginHolder::createUserTokenForm(kBlocked, "ivan"); },
                 LoginKind::Rows, false, false, true, Focus::None, 0, false}),
    [](const ::testing::TestParamInfo<FormCase>& testCase) { return std::string(testCase.param.name); });

TEST(Forms, TheOtpPlaceholderStaysUntranslatedWhereTheOthersAreTranslated)
{
    const RussianLocale russian;
    ASSERT_TRUE(russian.available());
    // Proves that the catalogue really translates the term; otherwise the check for an
    // untranslated placeholder would pass for the wrong reason.
    ASSERT_NE(tr("OTP"), "OTP");
    // Both forms are built when the list is made, after the locale is in place, and each is then
    // owned by the loop body in its turn.
    for (LoginHolder* made : {LoginHolder::createPasswordOtpForm({}), LoginHolder::createUserPasswordOtpForm("ivan", false)}) {
        const std::unique_ptr<LoginHolder> form(made);
        EXPECT_EQ(form->otpBox()->edit().placeholder(), "OTP");
        EXPECT_EQ(form->passwordBox()->edit().placeholder(), QStringLiteral("Пароль"));
    }
}

// A single user leaves nothing to choose: the name is filled in, cannot be edited and is what
// login() returns, so the focus can go straight to the PIN.
TEST(TokenForm, WithOneUserFillsTheFieldAndFocusesThePin)
{
    ShownForm shown(LoginHolder::createTokenForm(kOneUser));
    ASSERT_TRUE(shown.active());
    auto* field = qobject_cast<Primitives::PromptedDialogLineEdit*>(shown.form().loginWidget());
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), "ivan");
    EXPECT_TRUE(field->field().isReadOnly());
    EXPECT_EQ(shown.form().login(), "ivan");
    EXPECT_FALSE(shown.form().hasIssues());
    EXPECT_EQ(shown.focusAfterSetFocus(), &shown.form().passwordBox()->edit());
}

// With two users the form picks none of them, so the name has to be settled first and the focus
// goes to the field instead of the PIN.
TEST(TokenForm, WithTwoUsersStartsEmptyReadOnlyWithTheFocusOnTheField)
{
    ShownForm shown(LoginHolder::createTokenForm(token({Username("ivan"), Username("petr@corp.example")})));
    ASSERT_TRUE(shown.active());
    auto* field = qobject_cast<Primitives::PromptedDialogLineEdit*>(shown.form().loginWidget());
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(field->field().isReadOnly());
    EXPECT_EQ(shown.focusAfterSetFocus(), &field->field());
}

// A blocked token leaves the form without login and secret fields, so login() and the secret must
// come back empty. The calls at the end have no box to act on; the test only needs them to return
// without a crash.
TEST(TokenForm, WithIssuesEndsAfterTheTokenRowAndSetsTheFlag)
{
    LoginHolder* form = LoginHolder::createTokenForm(kBlocked);
    const std::unique_ptr<LoginHolder> owner(form);
    EXPECT_TRUE(form->hasIssues());
    ASSERT_NE(form->tokenInfo(), nullptr);
    EXPECT_EQ(form->tokenInfo()->tokenRow().right().text(), "0A1B2C3D");
    EXPECT_TRUE(form->login().isEmpty());
    EXPECT_TRUE(form->authTokDesc().secret.empty());
    // Requests that concern a field it lacks do nothing.
    form->showPasswordError("x");
    form->clearPasswords();
    form->hideErrors();
    form->focusPassword();
}

// One variation of the token in the test below: change edits it, user is the name whose
// certificate is looked at, and an empty reasons list means that no notice is made.
struct IssueCase {
    const char* name;
    std::function<void(TokenDesc&)> change;
    QString user;
    QStringList reasons;
};

class TokenIssues : public ::testing::TestWithParam<IssueCase> {};

TEST_P(TokenIssues, AreListedInTheirOrder)
{
    TokenDesc desc = token({Username("ivan")}, 0);
    // Only ivan is among the token's users, yet olga and anna have entries too. The certificate
    // check thus goes by the name passed in, not by the user list.
    desc.certificateDaysLeft = {{"ivan", 3}, {"olga", -1}, {"anna", 0}};
    GetParam().change(desc);
    // The factory returns null when there is nothing to report, and the caller owns whatever it
    // returns.
    const std::unique_ptr<Primitives::LoginDisabledInfo> notice(
        LoginHolder::createTokenIssuesInfo(desc, GetParam().user));
    if (GetParam().reasons.isEmpty()) {
        EXPECT_EQ(notice, nullptr);
        return;
    }
    ASSERT_NE(notice, nullptr);
    // Compares whole lists, so a changed order fails just as a missing reason does.
    EXPECT_EQ(notice->reasons(), GetParam().reasons);
}

// Each case starts from ivan on model 0. The certificate cases mark the limit: olga at -1 day is
// reported, anna at 0 is not, boris without an entry is not, and with no user name the check is
// skipped.
INSTANTIATE_TEST_SUITE_P(
    Cases, TokenIssues,
    ::testing::Values(
        IssueCase{"None", [](TokenDesc&) {}, {}, {}},
        IssueCase{"RecordsErrorHidesTheRest",
                  [](TokenDesc& changed) {
                      // All three flags are set and the users removed, yet one reason is expected:
                      // when the token's records cannot be read, the others are not listed.
                      changed.tokenRecordsError = changed.userPinBlocked = changed.tokenInfoError = true;
                      changed.users.clear();
                  },
                  {},
                  {tr("Couldn't parse the account records on the token")}},
        IssueCase{"BlockedOnUnblockableModel", [](TokenDesc& changed) { changed.userPinBlocked = true; }, {},
                  {tr("PIN-code is blocked")}},
        IssueCase{"BlockedBothPinsOnModelWithoutUnblocking",
                  [](TokenDesc& changed) {
                      changed.userPinBlocked = changed.adminPinBlocked = true;
                      // The model decides on the extra line about unblocking. Model 0 with a
                      // blocked PIN gives one reason, whereas model 7 adds one with its name.
                      changed.model = 7;
                  },
                  {},
                  {tr("PIN-code is blocked"), tr("Administrator PIN-code is blocked"), "Can't unblock YubiKey"}},
        IssueCase{"AdminPinAloneIsNoIssue", [](TokenDesc& changed) { changed.adminPinBlocked = true; }, {}, {}},
        IssueCase{"NoUsersAndLocalRecords",
                  [](TokenDesc& changed) {
                      changed.users.clear();
                      // With no users left, the error in the local records still counts.
                      changed.localRecordsError = true;
                  },
                  {},
                  {tr("No accounts found on token"), tr("Couldn't parse the local account records on the PC")}},
        IssueCase{"LocalRecordsDoNotMatterToADomainUser",
                  [](TokenDesc& changed) {
                      // ivan stays in the list, so a single name with a domain is enough to make
                      // the local records error irrelevant.
                      changed.users << Username("petr@corp.example");
                      changed.localRecordsError = true;
                  },
                  {},
                  {}},
        IssueCase{"AllButTheRecordsInOrder",
                  [](TokenDesc& changed) {
                      // The expected order is blocked PIN, model that cannot be unblocked, local
                      // records, token info and last the certificate, which is expired because the
                      // user is olga at -1.
                      changed.userPinBlocked = changed.localRecordsError = changed.tokenInfoError = true;
                      changed.model = 5;
                  },
                  "olga",
                  {tr("PIN-code is blocked"), "Can't unblock JaCarta GOST",
                   tr("Couldn't parse the local account records on the PC"), tr("Can't get info about token"),
                   tr("Current user certificate has expired")}},
        IssueCase{"ExpiredCertificateOfTheUser", [](TokenDesc&) {}, "olga",
                  {tr("Current user certificate has expired")}},
        IssueCase{"CertificateExpiringTodayIsNoIssue", [](TokenDesc&) {}, "anna", {}},
        IssueCase{"UserWithoutCertificateDays", [](TokenDesc&) {}, "boris", {}},
        IssueCase{"ExpiredCertificateNeedsTheUser", [](TokenDesc&) {}, {}, {}}),
    [](const ::testing::TestParamInfo<IssueCase>& testCase) { return std::string(testCase.param.name); });

// Model 8 has no name of its own and falls back to Unknown. That word must be translated as well
// as the sentence around it.
TEST(TokenIssues, FillTheWholePlaceholderWithTheTranslatedModelName)
{
    TokenDesc desc = token({Username("ivan")}, 8);
    desc.userPinBlocked = true;
    // Checked before the Russian locale object exists, so this is the untranslated text. The line
    // about unblocking comes last, after the blocked PIN.
    EXPECT_EQ(Primitives::tokenIssues(desc).last(), "Can't unblock Unknown");
    const RussianLocale russian;
    ASSERT_TRUE(russian.available());
    EXPECT_EQ(Primitives::tokenIssues(desc),
              QStringList({QStringLiteral("ПИН-код заблокирован"),
                           QStringLiteral("Невозможно разблокировать Неизвестный")}));
}

// Switches the chosen user back and forth between olga, expired by a day, and ivan, with 12 days
// left, and follows the page, the secret and the signals.
TEST(ExpiredCertificate, ShowsTheNoticePageWithoutASecretUntilAnotherUserIsChosen)
{
    TokenDesc desc = token({Username("ivan"), Username("olga")});
    desc.certificateDaysLeft = {{"olga", -1}, {"ivan", 12}};
    ShownForm shown(LoginHolder::createTokenForm(desc));
    ASSERT_TRUE(shown.active());
    LoginHolder& form = shown.form();
    auto* field = qobject_cast<Primitives::PromptedDialogLineEdit*>(form.loginWidget());
    // Attached after the form is built, so selections made during construction are not counted.
    QSignalSpy selected(&form, &LoginHolder::userSelected);
    // Typed before any user is chosen, to see what happens to a PIN while the notice page covers
    // its box.
    form.passwordBox()->edit().setText("1234");

    field->setText("olga");
    EXPECT_EQ(form.secretStack()->currentPage(), LoginHolder::kExpiredCertificatePage);
    EXPECT_EQ(reasonsShown(*form.secretStack()), QStringList({tr("Current user certificate has expired")}));
    // The box still holds 1234, but the login data leaves it out as long as the notice page is
    // current. Returning to ivan brings it back.
    EXPECT_TRUE(form.authTokDesc().secret.empty());
    // Kept to compare with the page found after the second switch: the notice must be reused, not
    // built anew each time.
    QWidget* notice = form.secretStack()->page(LoginHolder::kExpiredCertificatePage);

    field->setText("ivan");
    EXPECT_EQ(form.secretStack()->currentPage(), LoginHolder::kSecretPage);
    EXPECT_EQ(form.authTokDesc().secret, "1234");

    // The same notice comes back.
    form.selectUser("olga");
    // selectUser does not change the field, which still says ivan, so the page stays on the
    // secret. Setting the field's text is what brings the notice.
    EXPECT_EQ(form.secretStack()->currentPage(), LoginHolder::kSecretPage);
    field->setText("olga");
    EXPECT_EQ(form.secretStack()->page(LoginHolder::kExpiredCertificatePage), notice);

    // At least four, because setting the field to olga once more may add further signals. The
    // assertion also guards the indexed reads that follow.
    ASSERT_GE(selected.count(), 4);
    EXPECT_EQ(selected.at(0).at(0).toString(), "olga");
    EXPECT_EQ(selected.at(1).at(0).toString(), "ivan");
    // selectUser reports its name, then the field's (still ivan) through the
    // selection handler.
    EXPECT_EQ(selected.at(2).at(0).toString(), "olga");
    EXPECT_EQ(selected.at(3).at(0).toString(), "ivan");
}

// A PIN typed before an expired user was chosen must not come back filled
// in for the next user after a failed attempt.
TEST(ExpiredCertificate, ClearingAfterAFailedAttemptEmptiesTheHiddenPinBox)
{
    TokenDesc desc = token({Username("ivan"), Username("olga")});
    desc.certificateDaysLeft = {{"olga", -1}};
    const std::unique_ptr<LoginHolder> form(LoginHolder::createTokenForm(desc));
    auto* field = qobject_cast<Primitives::PromptedDialogLineEdit*>(form->loginWidget());
    form->passwordBox()->edit().setText("1234");
    // The result is dropped; the call stands for the login attempt that reads the PIN.
    form->authTokDesc();
    field->setText("olga");
    // The notice page is current at this point, so clearing has to reach the PIN box on the page
    // that is not shown. Going back to ivan then finds it empty.
    form->clearPasswords();
    field->setText("ivan");
    EXPECT_TRUE(form->passwordBox()->text().isEmpty());
    EXPECT_TRUE(form->authTokDesc().secret.empty());
}

// The lock screen form is built for one fixed user, so an expired certificate leaves out the
// secret stack altogether, where the greeter's form switches pages. ivan at 0 days still gets the
// PIN box.
TEST(LockScreenTokenForm, ExpiredCertificateGivesTheNoticeExpiringTodayThePin)
{
    TokenDesc desc = token({Username("ivan"), Username("olga")});
    desc.certificateDaysLeft = {{"ivan", 0}, {"olga", -1}};
    const std::unique_ptr<LoginHolder> today(LoginHolder::createUserTokenForm(desc, "ivan"));
    EXPECT_NE(today->passwordBox(), nullptr);
    EXPECT_EQ(today->login(), "ivan");
    const std::unique_ptr<LoginHolder> expired(LoginHolder::createUserTokenForm(desc, "olga"));
    EXPECT_EQ(expired->secretStack(), nullptr);
    // The notice is shown, yet the flag stays false: an expired certificate of the user does not
    // count as an issue of the token.
    EXPECT_FALSE(expired->hasIssues());
    EXPECT_EQ(reasonsShown(*expired), QStringList({tr("Current user certificate has expired")}));
    EXPECT_TRUE(expired->authTokDesc().secret.empty());
}

TEST(Forms, ErrorsGoToTheirFieldWithTheFocusAndClearingEmptiesBothSecrets)
{
    ShownForm shown(LoginHolder::createPasswordOtpForm({}));
    ASSERT_TRUE(shown.active());
    LoginHolder& form = shown.form();
    auto* field = qobject_cast<Primitives::PromptedDialogLineEdit*>(form.loginWidget());
    field->setText("ivan");
    form.passwordBox()->edit().setText("secret");
    form.otpBox()->edit().setText("123456");
    // Taken before any error is shown, so it holds exactly what was typed.
    const Primitives::AuthTokDesc typed = form.authTokDesc();
    EXPECT_EQ(form.login(), "ivan");
    EXPECT_EQ(typed.secret, "secret");
    EXPECT_EQ(typed.otp, Utils::SecureString("123456"));

    // Three errors are shown in a row without hiding the earlier ones. The focus must move to the
    // field of the latest each time.
    form.showPasswordError("Wrong password");
    EXPECT_TRUE(form.passwordBox()->hasError());
    EXPECT_EQ(QApplication::focusWidget(), &form.passwordBox()->edit());
    form.showOtpError("Wrong code");
    EXPECT_EQ(QApplication::focusWidget(), &form.otpBox()->edit());
    form.showLoginError("No such user");
    EXPECT_TRUE(field->hasError());
    EXPECT_EQ(QApplication::focusWidget(), &field->field());

    form.hideErrors();
    EXPECT_FALSE(field->hasError());
    EXPECT_FALSE(form.passwordBox()->hasError());
    // hideErrors covers the login and password errors; the one-time password's error stays.
    EXPECT_TRUE(form.otpBox()->hasError());

    // Empties both secrets but keeps the login name, so that the user need not enter it again.
    form.clearPasswords();
    EXPECT_TRUE(form.passwordBox()->text().isEmpty());
    EXPECT_TRUE(form.otpBox()->text().isEmpty());
    EXPECT_EQ(form.login(), "ivan");
}

// Hints and errors share one message line, so the test follows which call may show, hide or
// recolour it. It also checks that a resize wraps the text again without making a hidden message
// visible.
TEST(PasswordBox, HintSurvivesHideErrorAndAnErrorIsWrappedAgainOnResize)
{
    // A child: a window would not get narrower than its layout allows.
    QWidget host;
    host.resize(400, 200);
    // The host owns the box, so the reference stays valid to the end of the test and nothing has
    // to be deleted.
    auto& box = *new Primitives::PasswordBox("PIN", &host);
    box.resize(300, box.sizeHint().height());
    host.show();
    box.showHint("Enter the PIN-code of the token");
    // hideError leaves a hint alone: the line stays visible, in colour 1, and the field is not
    // marked as wrong.
    box.hideError();
    EXPECT_TRUE(box.messageLine().isVisible());
    EXPECT_FALSE(box.edit().hasError());
    EXPECT_EQ(box.messageLine().textColor().colorId, 1);

    const QString error = "The PIN-code is wrong, two attempts are left before the token blocks it";
    box.showError(error);
    EXPECT_TRUE(box.edit().hasError());
    EXPECT_EQ(box.messageLine().textColor().colorId, 4);
    // The text gets the box width less a scaled 12. With a scale of one that is 238 for a box of
    // 250 and 148 for one of 160, so each step has to wrap the original message again.
    for (const int width : {250, 160}) {
        box.resize(width, box.height());
        // Makes sure that the resize took effect, as the expected text is computed from this
        // width.
        ASSERT_EQ(box.width(), width);
        EXPECT_EQ(box.messageLine().text(),
                  Primitives::Utils::wrapText(error, box.messageLine().font(), width - GuiParams::scaled(12)))
            << width;
    }
    // This time the line does hold an error, so the same call hides it and clears the field's
    // mark.
    box.hideError();
    EXPECT_FALSE(box.messageLine().isVisible());
    EXPECT_FALSE(box.edit().hasError());
    // An empty message leaves the line as it was.
    box.showHint("");
    EXPECT_FALSE(box.messageLine().isVisible());

    // A hint given before the box has its final width is wrapped again as
    // well, in its own colour; a hidden error stays hidden.
    const QString hint = "Wait until a new one-time password is generated, then enter it";
    box.showHint(hint);
    box.resize(200, box.height());
    EXPECT_EQ(box.messageLine().text(),
              Primitives::Utils::wrapText(hint, box.messageLine().font(), 200 - GuiParams::scaled(12)));
    EXPECT_EQ(box.messageLine().textColor().colorId, 1);
    box.showError(error);
    box.hideError();
    // The box is resized while its error is hidden. Wrapping again must not bring back the line or
    // the error mark.
    box.resize(260, box.height());
    EXPECT_FALSE(box.messageLine().isVisible());
    EXPECT_FALSE(box.edit().hasError());
}

// The index in texts is the button kind, and kind 4 has an empty caption. Each kind must be
// clicked by Return, Enter and Space but not by a letter key, which gives 3 clicks for 4 keys.
TEST(NavigationButton, ShowsItsKindsTextAndEnterClicksIt)
{
    const char* texts[] = {"Back", "Try again", "Change user", "OK", ""};
    for (int kind = 0; kind < 5; ++kind) {
        Primitives::NavigationButton button(kind);
        EXPECT_EQ(button.caption().text(), tr(texts[kind])) << kind;
        EXPECT_EQ(button.height(), GuiParams::scaled(44));
        QSignalSpy clicked(&button, &QAbstractButton::clicked);
        QTest::keyClick(&button, Qt::Key_Return);
        QTest::keyClick(&button, Qt::Key_Enter);
        QTest::keyClick(&button, Qt::Key_Space);
        QTest::keyClick(&button, Qt::Key_A);
        // Space is the standard press: it clicks on release, which keyClick
        // sends too.
        EXPECT_EQ(clicked.count(), 3) << kind;
    }
}

// The separator over the panel as a row shows it.
QColor separatorOver(const QColor& panel)
{
    // Painting one pixel gives the blended result, which is what a screenshot holds; the
    // separator's own colour would not match if it is translucent.
    QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
    pixel.fill(panel);
    QPainter painter(&pixel);
    painter.fillRect(pixel.rect(), VdColor(9).resolve());
    painter.end();
    return pixel.pixelColor(0, 0);
}

// Counts exact matches only, so a pixel that differs in one channel is not included.
int pixelsOf(const QImage& image, const QColor& color)
{
    int found = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            found += image.pixelColor(x, y) == color ? 1 : 0;
        }
    }
    return found;
}

// Compares pixels of grabbed images, first with both rows and then with the token row alone.
// Widget coordinates are used directly as image coordinates, which needs a device pixel ratio of
// 1.
TEST(LoginTokenInfo, RowsAre44HighWithTheSeparatorOnlyBetweenTwoShownRows)
{
    // Empty texts keep letters away from the sampled points.
    TokenDesc blank;
    Primitives::LoginTokenInfo both;
    both.setToken("", blank);
    both.setUser("");
    both.resize(300, both.sizeHint().height());
    both.show();
    QApplication::processEvents();
    EXPECT_EQ(both.tokenRow().height(), GuiParams::scaled(44));
    EXPECT_EQ(both.userRow().height(), GuiParams::scaled(44));
    const QImage image = both.grab().toImage();
    // QRect::bottom() is the last line inside the row, so adding one gives the first line below
    // it. A row 44 high that starts at 0 has its bottom at 43 and the gap at 44.
    const int gapY = both.tokenRow().geometry().bottom() + 1;
    ASSERT_LT(gapY, both.userRow().geometry().top() + 1);
    // The panel colour is sampled at half the height of the token row, well away from the
    // separator, and then blended with it.
    const QColor separator = separatorOver(image.pixelColor(150, GuiParams::scaled(22)));
    EXPECT_EQ(image.pixelColor(150, gapY), separator);
    // Two pixels lower the separator must have ended, which limits its thickness.
    EXPECT_NE(image.pixelColor(150, gapY + 2), separator);
    // Only between the side margins.
    EXPECT_NE(image.pixelColor(GuiParams::scaled(12) - 1, gapY), separator);

    // Without setUser the second row is not shown, so the widget shrinks to the height of one row.
    Primitives::LoginTokenInfo one;
    one.setToken("", blank);
    one.resize(300, one.sizeHint().height());
    one.show();
    QApplication::processEvents();
    EXPECT_EQ(one.height(), GuiParams::scaled(44));
    const QImage single = one.grab().toImage();
    // Searches the whole image and not just one line, so a separator drawn anywhere beside a
    // single row would be found.
    EXPECT_EQ(pixelsOf(single, separatorOver(single.pixelColor(150, GuiParams::scaled(22)))), 0);
}

} // namespace
