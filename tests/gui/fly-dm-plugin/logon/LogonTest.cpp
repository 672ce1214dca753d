// The greeter's logon widget: the users its password forms offer against
// the host's records, the action bar's pop-ups without NetworkManager, and
// the certificate warning of the token form over certificates with chosen
// end dates on the test token module.
#include "GreeterFixture.h"

#include <dirent.h>
#include <stdlib.h>

#include <algorithm>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <QtTest>
#include <gmock/gmock.h>

#include "CertificateFixtures.h"
#include "GuiTestStart.h"
#include "core/Constants.h"
#include "fly-dm-plugin/lists/ShutdownList.h"
#include "fly-dm-plugin/lists/ShutdownListItem.h"
#include "fly-dm-plugin/lists/WindowManagerList.h"
#include "primitives/actionbar/NetworkList.h"
#include "primitives/buttons/DialogButton.h"
#include "primitives/containers/StackedWidget.h"
#include "primitives/dialogs/DialogIssueDesc.h"
#include "primitives/fields/PromptedDialogLineEdit.h"
#include "primitives/login/LoginHolder.h"
#include "primitives/login/LoginVariantButtons.h"
#include "primitives/login/LoginVariants.h"
#include "primitives/text/Label.h"
#include "token/Certificate.h"
#include "token/LocalUsers.h"
#include "utils/Files.h"

namespace GreeterTest {
namespace {

using GreeterTest::PrintTo;
using Kestrix::LocalUserDesc;
using Kestrix::LoginPolicy;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The id under which the host's records and certificates name the token. The token itself is made
// with 0000000B, and hexadecimal B is 11.
constexpr const char* kTokenId = "0000000011";

// Linux keeps one entry per thread in this directory; names that begin with a dot are skipped, as
// "." and ".." are no threads. The result is 0 if the directory can't be opened.
std::size_t threadCount()
{
    std::size_t count = 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks)) {
            count += entry->d_name[0] != '.' ? 1 : 0;
        }
        ::closedir(tasks);
    }
    return count;
}

// Counts whole-string matches only: "users" doesn't match a longer call that contains it.
std::size_t countOf(const std::vector<std::string>& calls, const std::string& call)
{
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
}

// The certificate is just the opening line of a PEM text, enough for a record but not for parsing.
// The cases built on it differ only in the policy.
LocalUserDesc certificateRecord(const std::string& login, LoginPolicy policy)
{
    return {login, kTokenId, {0x01}, Kestrix::AuthType::Cert, "-----BEGIN CERTIFICATE-----", policy};
}

// The policy is None and the certificate is empty, so only the authentication type can keep this
// user off the list of password users.
LocalUserDesc strongPasswordRecord(const std::string& login)
{
    return {login, kTokenId, {0x01}, Kestrix::AuthType::Passwd, "", LoginPolicy::None};
}

// ---------------------------------------------------------------- users

struct UsersCase {
    // Without a value in aliceRecord the host has no record of alice at all. The offered logins
    // are compared in order.
    const char* name;
    std::optional<LocalUserDesc> aliceRecord;
    QStringList offered;
};

// GreeterFixture already brings the test base class, so only the parameter interface is added.
class GreeterPasswordUsers : public GreeterFixture, public testing::WithParamInterface<UsersCase> {};

TEST_P(GreeterPasswordUsers, OfferTheUsersThatMayUseAPassword)
{
    const UsersCase& c = GetParam();
    // carol may log on by certificate only in every case. Her absence from the offer shows that
    // the records were read even when alice has none.
    std::vector<LocalUserDesc> records{certificateRecord("carol", LoginPolicy::CertOnly)};
    if (c.aliceRecord) {
        records.push_back(*c.aliceRecord);
    }
    // The records have to be on disk before the widget is built, because its forms ask for the
    // users while they are being made.
    Kestrix::saveLocalUsers(records);
    makeWidget({"alice", "bob@corp.example", "carol"});
    // The same list is checked twice, once from the widget and once from the entries of the form's
    // menu.
    EXPECT_EQ(Username::toStringList(widget().passwordUsers()), c.offered);
    EXPECT_EQ(offeredLogins(), c.offered) << "the password form";
    // The errors for a failed retrieval and for a failed filter both contain "user list", so zero
    // matches rule out both.
    EXPECT_EQ(log_->countContaining("user list"), 0u) << testing::PrintToString(log_->snapshot());
}

// CertOnly and CertAndPass differ in the policy alone: the first removes alice and the second
// keeps her.
INSTANTIATE_TEST_SUITE_P(
    HostRecords, GreeterPasswordUsers,
    testing::Values(UsersCase{"NoHostRecord", std::nullopt, {"alice", "bob@corp.example"}},
                    UsersCase{"CertOnly", certificateRecord("alice", LoginPolicy::CertOnly), {"bob@corp.example"}},
                    UsersCase{"CertAndPass", certificateRecord("alice", LoginPolicy::CertAndPass),
                              {"alice", "bob@corp.example"}},
                    UsersCase{"StrongPassword", strongPasswordRecord("alice"), {"bob@corp.example"}}),
    CaseName());

using GreeterUserFailures = GreeterFixture;

TEST_F(GreeterUserFailures, AThrowingUserManagerOffersNoUsersAndLogsEachBuild)
{
    // makeWidget hands the failure to the scripted users when it creates them, so setting it later
    // would have no effect.
    usersFailure_ = "the display manager has no list";
    makeWidget({"alice"});
    EXPECT_TRUE(offeredLogins().isEmpty());
    // How often the forms are built isn't fixed here, so the recorded calls give the number. A
    // throwing call ends the build's questions, which makes it one call per build.
    const std::size_t builds = countOf(displayManagerCalls(), "users");
    ASSERT_GE(builds, 1u);
    EXPECT_EQ(log_->countContaining("ERROR: Can't retrieve user list: the display manager has no list"), builds);
    // The total equals the count of retrieval errors, so no filter error was logged beside them.
    EXPECT_EQ(log_->countContaining("user list"), builds) << testing::PrintToString(log_->snapshot());
}

TEST_F(GreeterUserFailures, UnparsableHostRecordsOfferEveryUser)
{
    Utils::writeFile(Kestrix::kLocalAuthDescPath, "not a list of records");
    makeWidget({"alice", "bob@corp.example"});
    EXPECT_EQ(offeredLogins(), (QStringList{"alice", "bob@corp.example"}));
    // Each build asks twice: once to filter, once for the whole list.
    const std::size_t builds = countOf(displayManagerCalls(), "users") / 2;
    ASSERT_GE(builds, 1u);
    // Confirms that the division above dropped nothing: 3 calls would give 1 build, and 2 * 1 is
    // not 3.
    EXPECT_EQ(countOf(displayManagerCalls(), "users"), 2 * builds);
    std::size_t filterLines = 0;
    for (const std::string& line : log_->snapshot()) {
        if (line.starts_with("ERROR: Can't filter user list: ")) {
            ++filterLines;
            // The line must go on after the prefix. The wording of the reason is left open, since
            // it comes from the parser.
            EXPECT_GT(line.size(), std::string("ERROR: Can't filter user list: ").size()) << "with the reason";
        }
    }
    EXPECT_EQ(filterLines, builds);
}

// ------------------------------------------------------------ action bar

// A display manager without desktop sessions.
class NoSessionUsers final : public Managers::UserManager {
public:
    QList<Username> users() override { return {}; }
    QStringList sessions() override { return {}; }
    QString defaultSession() override { return {}; }
};

using GreeterActionBar = GreeterFixture;

TEST_F(GreeterActionBar, SelectsTheOneSessionAndHintsItOnce)
{
    makeWidget({"alice"});
    const auto* chooser = popup<Primitives::WindowManagerList>();
    ASSERT_NE(chooser, nullptr);
    ASSERT_NE(chooser->selectedItem(), nullptr);
    EXPECT_EQ(chooser->selectedItem()->text(), "Fly");
    // Exactly one hint: selecting the session must not repeat it when the rest of the widget is
    // set up.
    EXPECT_EQ(countOf(driver().calls(), "setSessionHint 'Fly'"), 1u);
    EXPECT_EQ(countOf(driver().calls(), "startAuth"), 0u) << "no logon started";
}

TEST_F(GreeterActionBar, OffersNoChooserWithoutSessions)
{
    NoSessionUsers users;
    // The given manager takes the place of the adapter, so the empty list of logins isn't what the
    // widget reads.
    makeWidget({}, &users);
    EXPECT_EQ(popup<Primitives::WindowManagerList>(), nullptr);
    for (const std::string& call : driver().calls()) {
        EXPECT_THAT(call, ::testing::Not(HasSubstr("setSessionHint")));
    }
}

TEST_F(GreeterActionBar, PowerButtonsReachTheDisplayManager)
{
    makeWidget({"alice"});
    const auto* list = popup<Primitives::ShutdownList>();
    ASSERT_NE(list, nullptr);
    // Drops the calls recorded while the widget was built, so that the exact comparison below sees
    // the two clicks alone.
    calls_.clear();
    list->rebootItem().click();
    list->shutdownItem().click();
    // The order follows the clicks: the reboot arrives as 1 and the shutdown as 0.
    EXPECT_THAT(displayManagerCalls(), ElementsAre("doShutdown 1", "doShutdown 0"));
}

TEST_F(GreeterActionBar, WithoutNetworkManagerSaysSoAndPollsNothing)
{
    // No system bus in this program (beforeGuiParamsStart).
    network_ = std::make_unique<Utils::Network::Monitor>();
    // makeWidget keeps a monitor that already exists, so both widgets below use the one checked
    // here.
    ASSERT_FALSE(network_->isAvailable());
    // A first screen starts what Qt starts once; the second adds nothing.
    makeWidget({"alice"});
    // The next makeWidget replaces the managers this widget points to, so it has to go first.
    delete widget_.data();
    QTest::qWait(300);
    const std::size_t before = threadCount();
    makeWidget({"alice"});
    QTest::qWait(300);
    EXPECT_EQ(threadCount(), before) << "no polling thread";
    const auto* panel = popup<Primitives::NetworkList>();
    ASSERT_NE(panel, nullptr);
    QStringList texts;
    for (QWidget* child : panel->findChildren<QWidget*>()) {
        if (const auto* label = dynamic_cast<const Primitives::Label*>(child)) {
            texts << label->text();
        }
    }
    EXPECT_TRUE(texts.contains("Network manager isn't available")) << texts.join('|').toStdString();
}

// ------------------------------------------------------ certificate check

class GreeterCertificateCheck : public GreeterFixture {
protected:
    // alice: 5 days left, bob: expiring today, carol: expired, dave: no
    // certificate (a password account of the token).
    void insertToken(const TestToken::TokenState& state)
    {
        // The token is in place before the tests build the widget. The key ids tie each account to
        // its certificate: 0x01 to alice, 0x02 to bob and 0x03 to carol, while dave has none.
        TestToken::ModuleDirectory& library = installLibrary("maker");
        insert(library, 0, state);
        writeUsers(kTokenId, {MonitorTest::domainAccount("alice", "corp.test", Kestrix::AuthType::Cert, {0x01}),
                              MonitorTest::domainAccount("bob", "corp.test", Kestrix::AuthType::Cert, {0x02}),
                              MonitorTest::domainAccount("carol", "corp.test", Kestrix::AuthType::Cert, {0x03}),
                              MonitorTest::domainAccount("dave", "corp.test")});
        const std::time_t now = std::time(nullptr);
        // All certificates are made over the same key and differ only in their dates.
        const auto certificate = [](std::time_t notBefore, std::time_t notAfter) {
            return Kestrix::x509ToPem(
                KestrixTest::certificateOfKey(KestrixTest::p256Key().get(), notBefore, notAfter).get());
        };
        // The extra hour keeps five whole days on the clock while the test runs: with exactly 5 *
        // 86400 seconds, the first second that passes would leave only four full days.
        writeCertificate(kTokenId, certificate(now - 3600, now + 5 * 86400L + 3600), {0x01});
        // One hour is less than a full day, which is the case for "expiring today".
        writeCertificate(kTokenId, certificate(now - 3600, now + 3600), {0x02});
        // Valid from ten days ago until one day ago. This one is added to the token's objects,
        // whereas the other two go through writeCertificate.
        addCertificateObject(library, "0000000B", certificate(now - 10 * 86400L, now - 86400), {0x03});
    }

    void chooseTokenVariant()
    {
        // The buttons have no meta-object of their own: told apart by type.
        for (auto* button : widget().loginVariants().findChildren<QAbstractButton*>()) {
            // The type alone isn't enough, as a hidden button of this type must not be clicked.
            // isVisibleTo looks only at the widgets up to the variants' container, so the state of
            // the window doesn't matter.
            if (dynamic_cast<Primitives::TokenLoginButton*>(button) != nullptr &&
                button->isVisibleTo(&widget().loginVariants())) {
                button->click();
                return;
            }
        }
        // This records a failure without stopping the caller; both callers check right afterwards
        // that the token page is open.
        ADD_FAILURE() << "no token variant";
    }

    void chooseUser(const QString& user)
    {
        auto* field = qobject_cast<Primitives::PromptedDialogLineEdit*>(widget().currentForm()->loginWidget());
        ASSERT_NE(field, nullptr);
        field->setText(user);
    }

    // A hidden box counts as no issue, even if it still holds the text of an earlier user.
    QString issueText() const
    {
        const Primitives::DialogIssueDesc& issue = widget_->issueBox();
        return issue.isHidden() ? QString() : issue.text();
    }
    bool dialogButtonShown() const { return !widget_->dialogButton().isHidden(); }
};

// An empty issue means that no text is shown; button tells whether the dialog button is still
// offered.
struct CertificateCase {
    const char* name;
    QString user;
    QString issue;
    bool button;
};

class GreeterCertificateWarning : public GreeterCertificateCheck,
                                  public testing::WithParamInterface<CertificateCase> {};

TEST_P(GreeterCertificateWarning, FollowsTheChosenUsersCertificate)
{
    const CertificateCase& c = GetParam();
    insertToken(MonitorTest::Presets::vondrelQuill3("0000000B"));
    makeWidget({});
    chooseTokenVariant();
    ASSERT_EQ(widget().formStack().currentPage(), BaseWidget::Token);
    const auto token = widget().loginVariants().selectedToken();
    ASSERT_TRUE(token.has_value());
    // The table is keyed by login and domain together. Checking it first separates a wrong count
    // of days from a wrong display.
    EXPECT_EQ(token->certificateDaysLeft.value("alice@corp.test"), 5);

    // From the warning of another user to this one's.
    chooseUser("alice@corp.test");
    // Every case starts with alice's warning on screen, so a case with an empty issue also proves
    // that the old text is taken away. FiveDays chooses alice twice and must keep it.
    EXPECT_EQ(issueText(), "Current user certificate will expire in 5 days");
    chooseUser(c.user);
    EXPECT_EQ(issueText(), c.issue);
    EXPECT_EQ(dialogButtonShown(), c.button);
}

// Expired and NotInTheTable both show no text and differ in the button: carol's expired
// certificate hides it, while dave, who has no certificate, keeps it.
INSTANTIATE_TEST_SUITE_P(
    Days, GreeterCertificateWarning,
    testing::Values(CertificateCase{"FiveDays", "alice@corp.test", "Current user certificate will expire in 5 days",
                                    true},
                    CertificateCase{"Today", "bob@corp.test", "Current user certificate is expiring today", true},
                    CertificateCase{"Expired", "carol@corp.test", "", false},
                    CertificateCase{"NotInTheTable", "dave@corp.test", "", true}),
    CaseName());

TEST_F(GreeterCertificateCheck, ABlockedPinRunsNoCheck)
{
    TestToken::TokenState state = MonitorTest::Presets::vondrelQuill3("0000000B");
    // With as many failed attempts as allowed, the token reports its user PIN as blocked, which is
    // asserted below before anything is compared.
    state.user.failedAttempts = state.user.maxRetries;
    insertToken(state);
    makeWidget({});
    chooseTokenVariant();
    ASSERT_EQ(widget().formStack().currentPage(), BaseWidget::Token);
    ASSERT_TRUE(widget().loginVariants().selectedToken()->userPinBlocked);
    // The state is taken before the user is selected. alice has five days left, so a check that
    // did run would put her warning in the issue box.
    const bool buttonBefore = dialogButtonShown();
    const int kindBefore = widget().dialogButton().type();
    const QString issueBefore = issueText();
    widget().currentForm()->selectUser("alice@corp.test");
    EXPECT_EQ(issueText(), issueBefore);
    EXPECT_EQ(dialogButtonShown(), buttonBefore);
    EXPECT_EQ(widget().dialogButton().type(), kindBefore);
    // The button offers unblocking, and selecting a user must not replace that.
    EXPECT_EQ(kindBefore, Primitives::DialogButton::Unblock);
}

} // namespace
} // namespace GreeterTest

// Before anything of the program connects to the system bus: none here.
void beforeGuiParamsStart()
{
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/kestrix/system_bus_socket", 1);
}
