#include "lock-screen/RunLockScreen.h"

#include <syslog.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include <QApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>
#include <QX11Info>

#include "core/CurrentException.h"
#include "core/Logger.h"
#include "lock-screen/CloseRefusal.h"
#include "lock-screen/InputGrab.h"
#include "lock-screen/LockScreenEventFilter.h"
#include "lock-screen/MainWindow.h"
#include "lock-screen/RunEnd.h"
#include "lock-screen/RunLink.h"
#include "lock-screen/ScreenCovers.h"
#include "lock-screen/StopSignals.h"
#include "logsinks/GuiLogger.h"
#include "primitives/look/GuiParams.h"
#include "primitives/look/Resources.h"
#include "token/Application.h"
#include "utils/ScopeGuard.h"

// Last: Xlib's macros would clash with Qt's names.
#include <X11/Xlib.h>

namespace LockScreen {

namespace {

constexpr const char* kLogIdent = "fly-dm-lockscreen";

// A lock window that another client destroyed gets a new native window,
// shown at once; the filter gives it the lock windows' settings again.
void remakeNativeWindow(QWidget& widget)
{
    const QRect geometry = widget.geometry();
    widget.hide();
    if (QWindow* handle = widget.windowHandle()) {
        handle->destroy();
    }
    widget.setGeometry(geometry);
    widget.show();
}

// The run's windows, in the order they go: covers, filter, main window.
// Every screen is covered and the grabs are tried before the logon view is
// built, which takes its time.
int showAndRun(QApplication& application, RunEnd& end, int supervisorLink)
{
    std::optional<InputGrabs> grabs;
    RunLink link(supervisorLink, [&grabs] {
        if (grabs) {
            grabs->tryNow();
        }
    });
    MainWindow mainWindow([&end] {
        end.unlock();
        QCoreApplication::exit(0);
    });
    std::optional<ScreenCovers> covers;
    LockScreenEventFilter filter(mainWindow, [&](unsigned long window) {
        // Made again outside the filter: it holds the window list's lock.
        QTimer::singleShot(0, &mainWindow, [&, window] {
            QWidget* widget = covers ? covers->windowOf(window) : nullptr;
            if (widget == nullptr) {
                return;
            }
            remakeNativeWindow(*widget);
            filter.replaceWindow(window, *widget);
            if (widget == &mainWindow) {
                link.announceWindow(static_cast<unsigned long>(mainWindow.winId()));
            }
        });
    });
    // Named before any window of the run is mapped: the supervisor's cover
    // stays under the run's windows and over everybody else's.
    link.announceWindow(static_cast<unsigned long>(mainWindow.winId()));
    application.installNativeEventFilter(&filter);
    const Utils::ScopeGuard uninstallFilter([&] { application.removeNativeEventFilter(&filter); });
    if (QGuiApplication::screens().isEmpty()) {
        return 1;
    }
    covers.emplace(mainWindow, CoverHooks{[&](QWidget& window) { filter.addWindow(window); },
                                          [&](QWidget& window) { filter.removeWindow(window); },
                                          [] { return QGuiApplication::screens(); },
                                          [&end](int code) {
                                              end.stop();
                                              QCoreApplication::exit(code);
                                          }});
    covers->start();
    mainWindow.show();
    grabs.emplace(QX11Info::display(), [&mainWindow](bool held) { mainWindow.setViewUsable(held); },
                  [&link, &mainWindow] {
                      // Its window as it is now: a remade one has a new id.
                      link.announceWindow(static_cast<unsigned long>(mainWindow.winId()));
                      return link.askForGrabs();
                  });
    grabs->start();
    XSync(QX11Info::display(), False);
    std::fputs(windowLine(QX11Info::appRootWindow()).c_str(), stdout);
    std::fflush(stdout);

    mainWindow.buildLogonView();
    // Whatever else ends the loop (a quit from anywhere) ends nothing.
    while (!end.decided()) {
        QApplication::exec();
    }
    return end.result();
}

} // namespace

std::string windowLine(unsigned long rootWindow)
{
    char line[64];
    std::snprintf(line, sizeof line, "Window=%#010lx\n", rootWindow);
    return line;
}

int runLockScreen(int argc, char** argv, int supervisorLink)
{
    try {
        setupGuiLogger(kLogIdent, LOG_USER);
        installStopSignals();
        int result = 1;
        {
            // The lock takes no part in session management: a session
            // manager's "Die" or "SaveYourself" must not end or close it.
            ::unsetenv("SESSION_MANAGER");
            QApplication application(argc, argv);
            QApplication::setQuitOnLastWindowClosed(false);
            CloseRefusal closeRefusal;
            application.installEventFilter(&closeRefusal);
            RunEnd end;
            const std::unique_ptr<QSocketNotifier> stopSignals = watchStopSignals([&end] { end.stop(); });
            Primitives::registerResources();
            GuiParams::setScaleFactor(1.0);
            result = showAndRun(application, end, supervisorLink);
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
