#include "fly-dm-plugin/ThemeWidget.h"

#include <stdexcept>

#include <GreeterManagers.h>
#include <KeyboardManager.h>
#include <LocalAuthManager.h>
#include <ShutdownManager.h>
#include <UsersManager.h>

#include <QResizeEvent>

#include "fly-dm-plugin/logon/GreeterWidget.h"
#include "fly-dm-plugin/managers_impl/greeter/KeyboardManagerGreeter.h"
#include "fly-dm-plugin/managers_impl/greeter/PamManagerGreeter.h"
#include "fly-dm-plugin/managers_impl/greeter/PowerOffManagerGreeter.h"
#include "fly-dm-plugin/managers_impl/greeter/UsersManagerGreeter.h"
#include "fly-dm-plugin/network/Monitor.h"
#include "managers/LoginManager.h"
#include "token/Application.h"
#include "utils/TokenMonitor.h"

namespace Gui {
namespace {

std::runtime_error managerError(const char* text, const QString& key)
{
    return std::runtime_error(QObject::tr(text).arg(key).toStdString());
}

// The display manager's manager under the key, of the class the greeter
// expects there.
template <typename Expected>
Expected& fetchManager(const GreeterManagers& managers, const QString& key)
{
    Manager* manager = managers.get(key);
    if (manager == nullptr) {
        throw managerError("Greeter manager '%1' not found", key);
    }
    auto* expected = dynamic_cast<Expected*>(manager);
    if (expected == nullptr) {
        throw managerError("Manager '%1' convertation error", key);
    }
    return *expected;
}

} // namespace

ThemeWidget::ThemeWidget(QWidget* parent) : BaseThemeWidget(parent) {}

ThemeWidget::~ThemeWidget()
{
    Kestrix::Application::destroy();
    loginManager_.reset();
    keyboardAdapter_.reset();
    powerOffAdapter_.reset();
    usersAdapter_.reset();
    // The base deletes the children: the logon widget and both monitors.
}

void ThemeWidget::insertManagers(GreeterManagers* managers)
{
    BaseThemeWidget::insertManagers(managers);
    UsersManager& users = fetchManager<UsersManager>(*managers, QStringLiteral("users"));
    ShutdownManager& shutdown = fetchManager<ShutdownManager>(*managers, QStringLiteral("shutdown"));
    KeyboardManager& keyboard = fetchManager<KeyboardManager>(*managers, QStringLiteral("keyboard"));
    LocalAuthManager& localAuth = fetchManager<LocalAuthManager>(*managers, QStringLiteral("localAuth"));

    // The previous logon widget would otherwise outlive the adapters and
    // the login manager it points to.
    tearDownGreeter();

    usersAdapter_ = std::make_unique<Managers::UsersManagerGreeter>(&users);
    powerOffAdapter_ = std::make_unique<Managers::PowerOffManagerGreeter>(&shutdown);
    keyboardAdapter_ = std::make_unique<Managers::KeyboardManagerGreeter>(&keyboard);
    std::shared_ptr<Managers::PamManager> pamAdapter = std::make_shared<Managers::PamManagerGreeter>(&localAuth);
    loginManager_ = std::make_unique<Managers::LoginManager>(std::move(pamAdapter));
    tokenMonitor_ = new Utils::TokenMonitor(this);
    tokenMonitor_->start();
    // It starts polling when the action bar is built.
    networkMonitor_ = new Utils::Network::Monitor(this);
    // Held until complete: a failing initialize frees it.
    auto logonWidget = std::make_unique<GreeterWidget>(loginManager_.get(), keyboardAdapter_.get(),
                                                       usersAdapter_.get(), powerOffAdapter_.get(), tokenMonitor_,
                                                       networkMonitor_, this);
    logonWidget->initialize();
    logonWidget_ = logonWidget.release();
    // A greeter replaced while shown fills the screen at once.
    logonWidget_->resize(size());
    if (isVisible()) {
        logonWidget_->show();
    }
}

// In the destructor's order: the application object first, so that the old
// token monitor's threads leave their waits before it joins them.
void ThemeWidget::tearDownGreeter()
{
    const bool built = logonWidget_ != nullptr || usersAdapter_ || powerOffAdapter_ || keyboardAdapter_ ||
                       loginManager_ || tokenMonitor_ != nullptr || networkMonitor_ != nullptr;
    if (!built) {
        return;
    }
    Kestrix::Application::destroy();
    delete logonWidget_;
    logonWidget_ = nullptr;
    delete tokenMonitor_;
    tokenMonitor_ = nullptr;
    delete networkMonitor_;
    networkMonitor_ = nullptr;
    loginManager_.reset();
    keyboardAdapter_.reset();
    powerOffAdapter_.reset();
    usersAdapter_.reset();
}

void ThemeWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (logonWidget_ != nullptr) {
        logonWidget_->resize(width(), height());
    }
}

} // namespace Gui
