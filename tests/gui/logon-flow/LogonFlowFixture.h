// The logon widget's fixture, in the test sandbox: a small subclass of the
// widget with the greeter's or the lock screen's forms, the real login
// manager over the scripted PAM driver, the real token monitor over copies
// of the test token module, and the host's real settings and records.
#pragma once

// Before every Qt header (see MonitorFixture.h).
#include "../tokenmonitor/MonitorFixture.h"

#include <functional>
#include <gmock/gmock.h>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QPointer>
#include <QString>

#include "CaseName.h"
#include "KeyWaitWatcher.h"
#include "ScriptedPamManager.h"
#include "core/GlobalConfig.h"
#include "logon-flow/BaseWidget.h"
#include "managers/KeyBoardManager.h"
#include "managers/LoginManager.h"
#include "primitives/containers/StackedWidget.h"
#include "primitives/login/LoginHolder.h"

namespace LogonFlowTest {

using KestrixTest::ScriptedPamManager;
using Step = ScriptedPamManager::Step;
using MonitorTest::domainAccount;
using MonitorTest::hostAccount;
using MonitorTest::Presets::kDefaultSoPin;
using MonitorTest::Presets::kDefaultUserPin;

// Table cases show their names in test reports.
template <typename Case>
    requires requires(const Case& testCase) { testCase.name; }
void PrintTo(const Case& testCase, std::ostream* out)
{
    *out << testCase.name;
}

using KestrixTest::CaseName;

// The keyboard layouts of a screen, without an X server.
class StandInKeyboardManager final : public Managers::KeyBoardManager {
public:
    QString currentLayout() override { return layout_; }
    void switchLayout() override
    {
        layout_ = layout_ == "us" ? "ru" : "us";
        emit layoutChanged(layout_);
    }
    const std::set<QString>& switchCombinations() override { return combinations_; }

private:
    QString layout_ = "us";
    std::set<QString> combinations_;
};

// The greeter's forms, or with a user the lock screen's.
class TestLogonWidget final : public BaseWidget {
public:
    using BaseWidget::BaseWidget;
    using BaseWidget::lastSecret;
    using BaseWidget::tokenRequired;

protected:
    Primitives::ActionBar* createActionBar() override;
    void addNavigationButtons() override {}
    void showTokenLoginForm(const Primitives::TokenDesc& token) override;
    void showPasswordLoginForm() override;
    void showOtpLoginForm() override;

private:
    void addForm(int page, Primitives::LoginHolder* form);
};

class LogonFlowFixture : public MonitorTest::MonitorFixture {
protected:
    void TearDown() override;

    // The monitor is started first (with the user as its filter on the
    // lock screen), then the widget is made and initialised.
    TestLogonWidget& makeWidget(std::optional<Username> user = std::nullopt);
    TestLogonWidget& widget() { return *widget_; }
    ScriptedPamManager& driver() { return *driver_; }

    static void setDomainType(Kestrix::DomainType type);
    // The token in the next free slot of the maker's library (of the other
    // vendor's for its models), with the accounts written on it; its
    // identifier.
    std::string insertToken(const TestToken::TokenState& token,
                            const std::vector<Kestrix::TokenUserDesc>& users = {domainAccount("alice", "corp.test")},
                            bool otherVendor = false);
    // The library and the name the token was inserted under.
    TestToken::ModuleDirectory& libraryOf(const std::string& tokenId);
    void removeToken(const std::string& tokenId);
    static std::shared_ptr<Kestrix::Token> tokenObject(const std::string& tokenId);

    Primitives::LoginHolder& form() { return *widget_->currentForm(); }
    // Fills the form's fields that it has (login only where it asks).
    void fill(const QString& login, const QString& secret, const std::optional<QString>& otp = std::nullopt);
    void fillSecret(const QString& secret);
    void pressEnter();
    // The token variants top to bottom, with the identifier each shows.
    std::vector<std::pair<QAbstractButton*, QString>> tokenVariants();
    // The variant button of the token, clicked.
    void chooseToken(const std::string& tokenId);
    void choosePassword();
    void chooseOtp();

    int mainPage() const { return widget_->mainStack().currentPage(); }
    QString passwordError();
    QString loginError();
    QString otpError();
    QString issueText() const;
    QString failureText() const;
    bool dialogButtonShown() const;
    int dialogButtonKind() const;

    // Runs the event loop until the condition holds or the time is up.
    static bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 20000);

    std::unique_ptr<StandInKeyboardManager> keyboard_ = std::make_unique<StandInKeyboardManager>();
    ScriptedPamManager* driver_ = nullptr;
    std::unique_ptr<Managers::LoginManager> loginManager_;
    QPointer<TestLogonWidget> widget_;
    struct Inserted {
        TestToken::ModuleDirectory* library;
        CK_SLOT_ID slot;
        std::string name;
    };
    std::map<std::string, Inserted> inserted_;
    TestToken::ModuleDirectory* maker_ = nullptr;
    TestToken::ModuleDirectory* otherVendor_ = nullptr;
    CK_SLOT_ID nextSlot_[2] = {0, 0};
    // What the slot watches will report first when they start.
    std::set<std::pair<TestToken::ModuleDirectory*, CK_SLOT_ID>> slotsFilledBeforeStart_;
    bool watchesStarted_ = false;
};

} // namespace LogonFlowTest
