#include "lock-screen/MainWindow.h"

#include <unistd.h>

#include <QKeyEvent>
#include <QVBoxLayout>

#include "lock-screen/LockScreenWidget.h"
#include "lock-screen/PamManagerLocker.h"
#include "lock-screen/ReserveDisplay.h"
#include "managers/CommonKeyboardManager.h"
#include "managers/LayoutSwitchKeys.h"
#include "managers/LoginManager.h"
#include "token/Application.h"
#include "utils/LocalUser.h"
#include "utils/TokenMonitor.h"

namespace LockScreen {

Username lockedUser()
{
    return Username(QString::fromUtf8(Utils::getPasswdEntry(::getuid()).pw_name));
}

MainWindow::MainWindow(QWidget* parent) : QWidget(parent)
{
    const Username user = lockedUser();
    tokenMonitor_ = new Utils::TokenMonitor(this);
    tokenMonitor_->start(user);
    keyboardManager_ = std::make_unique<Managers::CommonKeyboardManager>();
    std::shared_ptr<Managers::PamManager> driver = std::make_shared<Managers::PamManagerLocker>();
    loginManager_ = std::make_unique<Managers::LoginManager>(std::move(driver));

    view_ = new LockScreenWidget(user, loginManager_.get(), keyboardManager_.get(), tokenMonitor_);
    view_->initialize();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);

    // The display manager shows its greeter on a reserve display; this lock stays.
    connect(view_, &LockScreenWidget::switchToGreeterRequested, this, [] { isReserveOk(); });
}

MainWindow::~MainWindow()
{
    // Finalising the PKCS#11 libraries releases the token monitor's slot
    // threads; the monitor, a child, joins them afterwards.
    Kestrix::Application::destroy();
    // Interrupts a running helper and joins the driver's worker.
    loginManager_.reset();
    // Gives the X server back the layouts it had.
    keyboardManager_.reset();
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    Managers::switchLayoutOnKey(*event, *keyboardManager_);
}

} // namespace LockScreen
