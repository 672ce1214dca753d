/*
 * Drives a real logon widget through a scripted PAM conversation for the logon tests. Tokens and
 * the domain type are normally set up first; makeWidget then builds the driver, the login manager
 * and the widget, starts the monitor and returns once the token list has settled. After that a
 * test picks a variant, scripts the driver, fills the current form and presses Enter, and reads
 * the outcome back through the text and page helpers. The insertion helpers and makeWidget share
 * the record of slots filled before the start, from which the number of expected list updates is
 * worked out. TearDown takes everything apart in dependency order.
 */
#include "LogonFlowFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QThreadPool>
#include <QtTest>

#include "QtWait.h"
#include "primitives/actionbar/ActionBar.h"
#include "primitives/buttons/DialogButton.h"
#include "primitives/containers/StackedWidget.h"
#include "primitives/dialogs/DialogIssueDesc.h"
#include "primitives/dialogs/LoaderWidget.h"
#include "primitives/dialogs/StatusWidget.h"
#include "primitives/fields/DialogPasswordEdit.h"
#include "primitives/fields/PasswordBox.h"
#include "primitives/fields/PromptedDialogLineEdit.h"
#include "primitives/login/LoginVariantButtons.h"
#include "primitives/login/LoginVariants.h"
#include "primitives/text/Label.h"
#include "token/Application.h"
#include "utils/TokenMonitor.h"

namespace LogonFlowTest {

Primitives::ActionBar* TestLogonWidget::createActionBar()
{
    return new Primitives::ActionBar;
}

// Each form goes on the form stack under its variant's page number, and its login request is wired
// to the base widget here. A form added without this connection would not pass its request on to
// requestLogin.
void TestLogonWidget::addForm(int page, Primitives::LoginHolder* form)
{
    formStack().addPage(page, form);
    connect(form, &Primitives::LoginHolder::loginRequested, this, &BaseWidget::requestLogin);
}

void TestLogonWidget::showTokenLoginForm(const Primitives::TokenDesc& token)
{
    addForm(Token, preselectedUser()
                       ? Primitives::LoginHolder::createUserTokenForm(token, preselectedUser()->toString())
                       : Primitives::LoginHolder::createTokenForm(token));
}

// With a preselected user the form is made for that name and told whether a token is required.
// Without one it is a plain form that gets neither.
void TestLogonWidget::showPasswordLoginForm()
{
    addForm(Password, preselectedUser() ? Primitives::LoginHolder::createUserPasswordForm(
                                              preselectedUser()->toString(), tokenRequired())
                                        : Primitives::LoginHolder::createPasswordForm({}));
}

void TestLogonWidget::showOtpLoginForm()
{
    addForm(PasswordOtp, preselectedUser() ? Primitives::LoginHolder::createUserPasswordOtpForm(
                                                 preselectedUser()->toString(), tokenRequired())
                                           : Primitives::LoginHolder::createPasswordOtpForm({}));
}

// The widget holds raw pointers to the login manager, the keyboard manager and the monitor, so it
// has to go before them. A test that never made a widget has a null QPointer here, and deleting
// null does nothing.
void LogonFlowFixture::TearDown()
{
    delete widget_.data();
    // Jobs still running hold token objects of the application object.
    QThreadPool::globalInstance()->waitForDone();
    // Their watchers report and go.
    QCoreApplication::processEvents();
    // processEvents does not deliver deferred deletions posted at this loop level, so they are
    // sent explicitly, while the monitor and the login manager still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    loginManager_.reset();
    MonitorFixture::TearDown();
}

TestLogonWidget& LogonFlowFixture::makeWidget(std::optional<Username> user)
{
    // The shared pointer is moved into the login manager. driver_ is only a borrowed pointer for
    // scripting and for reading calls and answers, so driver() is usable only after makeWidget and
    // while the login manager lives.
    auto driver = std::make_shared<ScriptedPamManager>();
    driver_ = driver.get();
    loginManager_ = std::make_unique<Managers::LoginManager>(std::move(driver));
    // The spy has to exist before the monitor starts, or updates emitted during the start would be
    // missed and the wait below would come up short.
    QSignalSpy updates(&monitor(), &Utils::TokenMonitor::tokenListUpdated);
    if (user) {
        monitor().start(*user);
    } else {
        monitor().start();
    }
    widget_ = new TestLogonWidget(loginManager_.get(), keyboard_.get(), &monitor(), user);
    widget_->resize(1024, 768);
    widget_->initialize();
    widget_->show();
    QCoreApplication::processEvents();
    // The slot watches start by reporting each slot filled since the
    // libraries were loaded, and each report refills the variants, which
    // chooses the password variant again. Before a test chooses a
    // variant, the list is what it will stay: the list of the start (none
    // without a library), then one per filled slot.
    const int settled = (libraries_.empty() ? 0 : 1) + static_cast<int>(slotsFilledBeforeStart_.size());
    // One library with two filled slots gives 1 + 2 = 3 updates; a token inserted and removed
    // again before the start leaves 1 + 0 = 1. The record has served its purpose now, and the flag
    // keeps later insertions out of it.
    slotsFilledBeforeStart_.clear();
    watchesStarted_ = true;
    // A non-fatal check, because a fatal gtest assertion cannot be used in a function that returns
    // a value.
    EXPECT_TRUE(waitForSignals(updates, settled, std::chrono::seconds(10)))
        << updates.count() << " of " << settled << " token list updates";
    QCoreApplication::processEvents();
    return *widget_;
}

// Loads the saved settings, changes the one field and writes them back, so the other settings
// survive. Call it before makeWidget if the widget is to start with the new domain type.
void LogonFlowFixture::setDomainType(Kestrix::DomainType type)
{
    Kestrix::GlobalConfig config = Kestrix::GlobalConfig::load();
    config.domainType = type;
    config.save();
}

std::string LogonFlowFixture::insertToken(const TestToken::TokenState& token,
                                          const std::vector<Kestrix::TokenUserDesc>& users, bool otherVendor)
{
    // A reference to the member pointer, so that the library installed for the first token is
    // remembered and the next token of the same vendor reuses it.
    TestToken::ModuleDirectory*& library = otherVendor ? otherVendor_ : maker_;
    if (library == nullptr) {
        library = otherVendor ? &installLibrary("other", MonitorTest::Presets::aladdinLibrary())
                              : &installLibrary("maker");
    }
    // The identifier is not known in advance: it is found as the one present after the insertion
    // that was not present before.
    std::set<std::string> known;
    for (const auto& present : Kestrix::Application::instance().tokens()) {
        known.insert(present->id());
    }
    // Each library counts its own slots from 0, and a removed token's number is not handed out
    // again. Two maker's tokens get slots 0 and 1, while the first token of the other vendor gets
    // slot 0 of its own library.
    const CK_SLOT_ID slot = nextSlot_[otherVendor ? 1 : 0]++;
    insert(*library, slot, token);
    if (!watchesStarted_) {
        slotsFilledBeforeStart_.insert({library, slot});
    }
    for (const auto& present : Kestrix::Application::instance().tokens()) {
        const std::string id = present->id();
        if (!known.contains(id)) {
            // An empty account list leaves the token as its preset made it.
            if (!users.empty()) {
                writeUsers(id, users);
            }
            inserted_[id] = {library, slot, token.serial};
            return id;
        }
    }
    // The test goes on with an empty identifier after this. It has no entry in inserted_, so
    // libraryOf or removeToken would throw std::out_of_range for it.
    ADD_FAILURE() << "the token " << token.serial << " is not present";
    return {};
}

TestToken::ModuleDirectory& LogonFlowFixture::libraryOf(const std::string& tokenId)
{
    return *inserted_.at(tokenId).library;
}

void LogonFlowFixture::removeToken(const std::string& tokenId)
{
    // The entry stays in inserted_ after the removal, so libraryOf still answers for a token that
    // has been taken out.
    const Inserted& token = inserted_.at(tokenId);
    token.library->remove(token.slot);
    // Emptied again before any watch looked: no change to report.
    slotsFilledBeforeStart_.erase({token.library, token.slot});
}

std::shared_ptr<Kestrix::Token> LogonFlowFixture::tokenObject(const std::string& tokenId)
{
    return Kestrix::Application::instance().token(tokenId);
}

void LogonFlowFixture::fill(const QString& login, const QString& secret, const std::optional<QString>& otp)
{
    // On a form whose login widget is not an editable field the cast gives null and the login
    // argument is ignored, so callers can pass a name regardless of the form.
    if (auto* field = qobject_cast<Primitives::PromptedDialogLineEdit*>(form().loginWidget())) {
        field->setText(login);
    }
    fillSecret(secret);
    // An OTP for a form without an OTP box is dropped silently.
    if (otp && form().otpBox() != nullptr) {
        form().otpBox()->clear();
        QTest::keyClicks(&form().otpBox()->edit(), *otp);
    }
}

void LogonFlowFixture::fillSecret(const QString& secret)
{
    if (Primitives::PasswordBox* box = form().passwordBox()) {
        // Emptied first because key clicks add to what is there: a second attempt would otherwise
        // send both secrets run together.
        box->clear();
        QTest::keyClicks(&box->edit(), secret);
    }
}

void LogonFlowFixture::pressEnter()
{
    QTest::keyClick(&form(), Qt::Key_Return);
}

std::vector<std::pair<QAbstractButton*, QString>> LogonFlowFixture::tokenVariants()
{
    // The button and label classes have no meta-object of their own:
    // qobject_cast cannot tell them apart.
    std::vector<std::pair<QAbstractButton*, QString>> variants;
    for (auto* button : widget_->loginVariants().findChildren<QAbstractButton*>()) {
        // isVisibleTo asks whether the button would show if the variants container did, so hidden
        // buttons are skipped without depending on the window's own visibility.
        if (dynamic_cast<Primitives::TokenLoginButton*>(button) == nullptr || !button->isVisibleTo(&widget_->loginVariants())) {
            continue;
        }
        QString id;
        // With several labels in a button, the last one found gives the identifier. Line breaks in
        // the shown text are taken out so that it can be compared with the token's real
        // identifier.
        for (QWidget* child : button->findChildren<QWidget*>()) {
            if (const auto* label = dynamic_cast<const Primitives::Label*>(child)) {
                id = QString(label->text()).remove('\n');
            }
        }
        variants.emplace_back(button, id);
    }
    return variants;
}

void LogonFlowFixture::chooseToken(const std::string& tokenId)
{
    for (const auto& [button, id] : tokenVariants()) {
        if (id == QString::fromStdString(tokenId)) {
            // Returns straight after the click, so that no button pointer collected before it is
            // used again.
            button->click();
            return;
        }
    }
    ADD_FAILURE() << "no variant for " << tokenId;
}

void LogonFlowFixture::choosePassword()
{
    const auto buttons = widget_->loginVariants().findChildren<Primitives::PasswordLoginButton*>();
    for (auto* button : buttons) {
        if (button->isVisibleTo(&widget_->loginVariants())) {
            button->click();
            return;
        }
    }
}

void LogonFlowFixture::chooseOtp()
{
    int seen = 0;
    for (auto* button : widget_->loginVariants().findChildren<Primitives::PasswordLoginButton*>()) {
        // The counter moves only for visible buttons, since the visibility check comes first: the
        // first visible one makes it 1, and the second is clicked. Hidden buttons do not shift the
        // count.
        if (button->isVisibleTo(&widget_->loginVariants()) && seen++ == 1) {
            button->click();
            return;
        }
    }
    ADD_FAILURE() << "no \"Password and OTP\" variant";
}

// An empty string stands for both a form without the box and a box without an error; loginError
// and otpError follow the same rule.
QString LogonFlowFixture::passwordError()
{
    Primitives::PasswordBox* box = form().passwordBox();
    return box != nullptr && box->hasError() ? box->messageLine().text() : QString();
}

QString LogonFlowFixture::loginError()
{
    auto* field = qobject_cast<Primitives::PromptedDialogLineEdit*>(form().loginWidget());
    return field != nullptr && field->hasError() ? field->errorLine().text() : QString();
}

QString LogonFlowFixture::otpError()
{
    Primitives::PasswordBox* box = form().otpBox();
    return box != nullptr && box->hasError() ? box->messageLine().text() : QString();
}

QString LogonFlowFixture::issueText() const
{
    const Primitives::DialogIssueDesc& issue = widget_->issueBox();
    // A hidden box reads as empty even if it still holds an old text, which lets tests wait for an
    // issue by waiting for a non-empty string.
    return issue.isHidden() ? QString() : issue.text();
}

QString LogonFlowFixture::failureText() const
{
    // Reads the page whether or not it is the current one, so a test that cares what the user sees
    // must check mainPage as well.
    return widget_->mainStack()
        .page(BaseWidget::Failure)
        ->findChild<Primitives::StatusWidget*>()
        ->indicator()
        .message()
        .text();
}

bool LogonFlowFixture::dialogButtonShown() const
{
    // isHidden reflects the button's own state, not that of its parents, so the answer does not
    // depend on which page is in front.
    return !widget_->dialogButton().isHidden();
}

int LogonFlowFixture::dialogButtonKind() const
{
    return widget_->dialogButton().type();
}

bool LogonFlowFixture::waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    return KestrixTest::waitWithEvents(condition, timeoutMs);
}

} // namespace LogonFlowTest
