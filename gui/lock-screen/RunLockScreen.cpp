#include "lock-screen/RunLockScreen.h"

#include <syslog.h>

#include <cstdio>
#include <memory>
#include <optional>

#include <QApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QX11Info>

#include "core/CurrentException.h"
#include "core/Logger.h"
#include "lock-screen/LockScreenEventFilter.h"
#include "lock-screen/LockedHint.h"
#include "lock-screen/MainWindow.h"
#include "lock-screen/ScreenCovers.h"
#include "lock-screen/StopSignals.h"
#include "logsinks/GuiLogger.h"
#include "primitives/look/GuiParams.h"
#include "primitives/look/Resources.h"
#include "token/Application.h"
#include "utils/ScopeGuard.h"

namespace LockScreen {

namespace {

constexpr const char* kLogIdent = "fly-dm-lockscreen";

// The run's windows, in the order they go: covers, filter, main window.
int showAndRun(QApplication& application)
{
    MainWindow mainWindow;
    LockScreenEventFilter filter(mainWindow);
    application.installNativeEventFilter(&filter);
    const Utils::ScopeGuard uninstallFilter([&] { application.removeNativeEventFilter(&filter); });
    if (QGuiApplication::screens().isEmpty()) {
        return 1;
    }
    ScreenCovers covers(mainWindow, {[&](QWidget& window) { filter.addWindow(window); },
                                     [&](QWidget& window) { filter.removeWindow(window); },
                                     [] { return QGuiApplication::screens(); },
                                     [](int code) { QCoreApplication::exit(code); }});
    covers.start();
    mainWindow.show();
    std::fputs(windowLine(QX11Info::appRootWindow()).c_str(), stdout);
    std::fflush(stdout);
    return QApplication::exec();
}

} // namespace

std::string windowLine(unsigned long rootWindow)
{
    char line[64];
    std::snprintf(line, sizeof line, "Window=%#010lx\n", rootWindow);
    return line;
}

int runLockScreen(int argc, char** argv)
{
    try {
        setupGuiLogger(kLogIdent, LOG_USER);
        installStopSignals();
        setLockedHint(true);
        const Utils::ScopeGuard releaseHint([] { setLockedHint(false); });
        int result = 1;
        {
            QApplication application(argc, argv);
            const std::unique_ptr<QSocketNotifier> stopSignals = watchStopSignals();
            Primitives::registerResources();
            GuiParams::setScaleFactor(1.0);
            result = showAndRun(application);
        }
        Kestrix::Application::destroy();
        return result;
    } catch (...) {
        Kestrix::logger().logError(Kestrix::appendExceptionText("Kestrix lock-screen failured", ": "));
        Kestrix::Application::destroy();
        return 1;
    }
}

} // namespace LockScreen
