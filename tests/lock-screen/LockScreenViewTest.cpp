// The lock screen's logon view for a locked user with a domain: its fixed
// user forms, "Change user" and the question it asks the display manager,
// and the certificate state on the token form.
#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include <QApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ScriptedPamManager.h"
#include "lock-screen/LockScreenWidget.h"
#include "lock-screen/ReserveRequest.h"
#include "OneLayoutKeyboard.h"
#include "managers/LoginManager.h"
#include "primitives/buttons/DialogButton.h"
#include "primitives/dialogs/DialogIssueDesc.h"
#include "primitives/login/LoginHolder.h"
#include "primitives/buttons/NavigationButton.h"
#include "primitives/containers/StackedWidget.h"
#include "utils/TokenMonitor.h"

namespace {

// Builds a fresh logon widget for each view test, over a scripted PAM manager and a keyboard with
// one layout, and reads back the page, the login, the issue box and the buttons after each switch
// of form. Token descriptions come from one helper, so the form tests and the certificate table
// differ only in the days left. The reserve question is tested without the view: a promise keeps
// its worker waiting while the GUI thread goes on clicking.
const QString kUser = QStringLiteral("ivan@corp.test");

class LockView : public ::testing::Test {
protected:
    void SetUp() override
    {
        view_ = std::make_unique<LockScreen::LockScreenWidget>(Username(kUser), &loginManager_, &keyboard_, &monitor_);
        view_->resize(1024, 768);
        view_->initialize();
        view_->show();
        // Delivers the events that show() has queued, so a test starts from a view that is already
        // laid out.
        QCoreApplication::processEvents();
    }

    // Without a value the user gets no entry in certificateDaysLeft at all, which is not the same
    // as 0: no entry gives no warning, 0 warns of expiry today.
    Primitives::TokenDesc token(std::optional<int> daysLeft) const
    {
        Primitives::TokenDesc desc;
        desc.id = QStringLiteral("0000000011");
        desc.model = 1;
        desc.users = {Username(kUser)};
        if (daysLeft) {
            desc.certificateDaysLeft.insert(kUser, *daysLeft);
        }
        return desc;
    }

    // A hidden box reads as an empty string, so one comparison checks both the text and that no
    // stale text is on show.
    QString issueText() const
    {
        const Primitives::DialogIssueDesc& issue = view_->issueBox();
        return issue.isHidden() ? QString() : issue.text();
    }

    KestrixTest::OneLayoutKeyboard keyboard_;
    Managers::LoginManager loginManager_{std::make_shared<KestrixTest::ScriptedPamManager>()};
    Utils::TokenMonitor monitor_;
    // Declared last and so destroyed first: the widget holds the addresses of the three members
    // above.
    std::unique_ptr<LockScreen::LockScreenWidget> view_;
};

TEST_F(LockView, EveryFormIsFixedToTheLockedUser)
{
    view_->showLogin();
    ASSERT_NE(view_->currentForm(), nullptr);
    EXPECT_EQ(view_->formStack().currentPage(), BaseWidget::Password);
    EXPECT_EQ(view_->currentForm()->login(), kUser);
    // A QPointer turns null when its form is deleted. A raw pointer could equal the new form's
    // address if the memory were reused, and the last check would then fail wrongly.
    const QPointer<Primitives::LoginHolder> first = view_->currentForm();

    view_->showOtpLogin();
    EXPECT_EQ(view_->formStack().currentPage(), BaseWidget::PasswordOtp);
    EXPECT_EQ(view_->currentForm()->login(), kUser);

    view_->showTokenLogin(token(std::nullopt));
    EXPECT_EQ(view_->formStack().currentPage(), BaseWidget::Token);
    EXPECT_EQ(view_->currentForm()->login(), kUser);
    EXPECT_EQ(issueText(), QString());
    EXPECT_FALSE(view_->dialogButton().isHidden());

    // A second password form takes the first one's page.
    view_->showLogin();
    EXPECT_EQ(view_->formStack().currentPage(), BaseWidget::Password);
    EXPECT_NE(view_->currentForm(), first.data());
    EXPECT_EQ(view_->currentForm()->login(), kUser);
}

TEST_F(LockView, ChangeUserAsksOncePerClickAndTheViewStays)
{
    QSignalSpy requests(view_.get(), &LockScreen::LockScreenWidget::switchToGreeterRequested);
    view_->showLogin();
    const int page = view_->mainStack().currentPage();
    Primitives::LoginHolder* form = view_->currentForm();
    ASSERT_NE(view_->changeUserButton(), nullptr);
    view_->changeUserButton()->click();
    EXPECT_EQ(requests.count(), 1);
    view_->changeUserButton()->click();
    EXPECT_EQ(requests.count(), 2);
    EXPECT_EQ(view_->mainStack().currentPage(), page);
    EXPECT_EQ(view_->currentForm(), form);
}

// A display manager that takes its time holds neither the GUI thread nor
// a queue of questions: clicks while one runs are ignored, and the answer
// comes back on the GUI thread.
TEST(ReserveQuestion, OffTheGuiThreadOneAtATimeAnsweredOnIt)
{
    // Counted on the worker's thread and read on the GUI thread, hence atomic.
    std::atomic<int> asked{0};
    std::promise<void> release;
    // Once released it stays ready, so the second question below runs through without waiting.
    const std::shared_future<void> released = release.get_future().share();
    LockScreen::ReserveRequest request([&] {
        ++asked;
        released.wait();
        return true;
    });
    std::vector<bool> answers;
    QThread* answeredOn = nullptr;
    // Connected without a context object, the lambda runs on the thread that emits the signal, so
    // answeredOn records where the answer was really given.
    QObject::connect(&request, &LockScreen::ReserveRequest::answered, [&](bool ok) {
        answers.push_back(ok);
        answeredOn = QThread::currentThread();
    });

    EXPECT_TRUE(request.ask());
    bool ticked = false;
    // The tick needs a turning event loop. Were the question run on this thread, it would wait for
    // a release that only this thread gives.
    QTimer::singleShot(50, [&] { ticked = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticked && asked.load() == 1; }, 10000));
    for (int click = 0; click < 5; ++click) {
        EXPECT_FALSE(request.ask());
    }
    EXPECT_TRUE(answers.empty());

    release.set_value();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == 1; }, 10000));
    EXPECT_EQ(answeredOn, QCoreApplication::instance()->thread());
    // Still 1 after the release: the five refused clicks were dropped, not saved for later.
    EXPECT_EQ(asked.load(), 1);

    // Answered: the next click asks again.
    EXPECT_TRUE(request.ask());
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == 2; }, 10000));
    EXPECT_EQ(asked.load(), 2);
    EXPECT_EQ(answers, (std::vector<bool>{true, true}));
}

struct CertificateCase {
    const char* name;
    int daysLeft;
    bool buttonShown;
    // Empty when the issue box has to stay hidden.
    QString warning;
};

TEST_F(LockView, TheCertificateStateOnTheTokenForm)
{
    // Both edges of the warning are covered: 29 days still warns and 30 does not, while -1 hides
    // the button and shows no text.
    const CertificateCase cases[] = {
        {"Expired", -1, false, {}},
        {"Today", 0, true, "Current user certificate is expiring today"},
        {"OneDay", 1, true, "Current user certificate will expire in 1 day"},
        {"TwentyNineDays", 29, true, "Current user certificate will expire in 29 days"},
        {"ThirtyDays", 30, true, {}},
    };
    // One view serves all cases in order, so each call must also undo the last state: "Today"
    // needs the button back after "Expired", and "ThirtyDays" needs the 29-day warning gone.
    for (const CertificateCase& c : cases) {
        view_->showTokenLogin(token(c.daysLeft));
        EXPECT_EQ(!view_->dialogButton().isHidden(), c.buttonShown) << c.name;
        EXPECT_EQ(issueText(), c.warning) << c.name;
    }
}

} // namespace
