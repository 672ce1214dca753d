#include "GreeterFixture.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QtTest>

#include "QtWait.h"
#include "primitives/fields/BoxMenu.h"
#include "primitives/fields/BoxMenuEntry.h"
#include "primitives/fields/ComboBox.h"
#include "primitives/fields/PromptedDialogLineEdit.h"
#include "primitives/login/LoginHolder.h"
#include "utils/TokenMonitor.h"

namespace GreeterTest {

void GreeterFixture::TearDown()
{
    delete widget_.data();
    // Jobs still running hold token objects of the application object.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    // processEvents leaves deferred deletions alone when no event loop is running, so they are
    // carried out explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    loginManager_.reset();
    network_.reset();
    MonitorFixture::TearDown();
}

// A second call replaces managers that an earlier widget still points to, so that widget must be
// deleted first.
GreeterWidget& GreeterFixture::makeWidget(const QStringList& logins, Managers::UserManager* userManager)
{
    displayManagerUsers_ = std::make_unique<GreeterHost::ScriptedUsersManager>(logins, calls_);
    if (usersFailure_) {
        displayManagerUsers_->failWith(*usersFailure_);
    }
    users_ = std::make_unique<Managers::UsersManagerGreeter>(displayManagerUsers_.get());
    powerOff_ = std::make_unique<Managers::PowerOffManagerGreeter>(&displayManagerShutdown_);
    auto driver = std::make_shared<KestrixTest::ScriptedPamManager>(KestrixTest::ScriptedPamManager::Delivery::Direct);
    // Ownership moves to the login manager; this pointer is valid only as long as that manager
    // lives.
    driver_ = driver.get();
    loginManager_ = std::make_unique<Managers::LoginManager>(std::move(driver));
    if (!network_) {
        network_ = std::make_unique<Utils::Network::Monitor>();
    }
    monitor().start();
    widget_ = new GreeterWidget(loginManager_.get(), &keyboard_, userManager != nullptr ? userManager : users_.get(),
                                powerOff_.get(), &monitor(), network_.get());
    widget_->resize(1024, 768);
    widget_->initialize();
    widget_->show();
    QCoreApplication::processEvents();
    return *widget_;
}

// Gives an empty list, not a failure, when there is no form or its login field isn't a combo box.
QStringList GreeterFixture::offeredLogins()
{
    Primitives::LoginHolder* form = widget_->currentForm();
    auto* field = form != nullptr ? qobject_cast<Primitives::PromptedDialogLineEdit*>(form->loginWidget()) : nullptr;
    auto* box = field != nullptr ? dynamic_cast<Primitives::ComboBox*>(&field->field()) : nullptr;
    QStringList logins;
    if (box != nullptr) {
        for (const Primitives::BoxMenuEntry* entry : box->menu().findChildren<Primitives::BoxMenuEntry*>()) {
            logins << entry->text();
        }
    }
    return logins;
}

bool GreeterFixture::waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    return KestrixTest::waitWithEvents(condition, timeoutMs);
}

} // namespace GreeterTest
