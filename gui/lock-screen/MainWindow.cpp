#include "lock-screen/MainWindow.h"

#include <unistd.h>

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPalette>
#include <QVBoxLayout>

#include "lock-screen/LockScreenWidget.h"
#include "lock-screen/PamManagerLocker.h"
#include "lock-screen/ReserveDisplay.h"
#include "lock-screen/ReserveRequest.h"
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

MainWindow::MainWindow(std::function<void()> unlock, QWidget* parent) : QWidget(parent), unlock_(std::move(unlock))
{
    QPalette black = palette();
    black.setColor(QPalette::All, QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void MainWindow::buildLogonView()
{
    const Username user = lockedUser();
    tokenMonitor_ = new Utils::TokenMonitor(this);
    tokenMonitor_->start(user);
    keyboardManager_ = std::make_unique<Managers::CommonKeyboardManager>();
    std::shared_ptr<Managers::PamManager> driver = std::make_shared<Managers::PamManagerLocker>(std::move(unlock_));
    loginManager_ = std::make_unique<Managers::LoginManager>(std::move(driver));

    view_ = new LockScreenWidget(user, loginManager_.get(), keyboardManager_.get(), tokenMonitor_);
    view_->initialize();
    view_->setVisible(viewUsable_);
    layout()->addWidget(view_);

    // The display manager shows its greeter on a reserve display; this lock
    // stays, and goes on covering and grabbing while it is asked. Its
    // answer changes nothing here.
    reserve_ = new ReserveRequest(isReserveOk, this);
    connect(view_, &LockScreenWidget::switchToGreeterRequested, reserve_, &ReserveRequest::ask);
}

void MainWindow::setViewUsable(bool usable)
{
    viewUsable_ = usable;
    if (view_ != nullptr) {
        view_->setVisible(usable);
    }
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
    if (keyboardManager_) {
        Managers::switchLayoutOnKey(*event, *keyboardManager_);
    }
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    event->ignore();
}

} // namespace LockScreen
