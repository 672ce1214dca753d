// The built greeter plug-in loaded into this process as the display manager
// loads it: its metadata, its entry points, the theme widget's checks of
// the display manager's managers, its size, its teardown while the token
// monitor's threads wait, and a second set of managers followed by a real
// password logon (pam_wrapper with pam_matrix behind the stand-in display
// manager's conversation). In the test sandbox, with the real kestrix-log.
//
// Only Qt's and the display manager's classes are shared with the plug-in:
// its own classes are told by their meta-object's name.
#include "../../tokenmonitor/MonitorFixture.h"

#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <AbstractPluginThemeLoader.h>
#include <BaseThemeWidget.h>
#include <GreeterManagers.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QLibrary>
#include <QLineEdit>
#include <QPluginLoader>
#include <QPointer>
#include <QtTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CallLog.h"
#include "LogCollector.h"
#include "PamLocalAuthManager.h"
#include "PamServices.h"
#include "QtWait.h"
#include "RecordingShutdownManager.h"
#include "SandboxSystem.h"
#include "ScriptedKeyboardManager.h"
#include "ScriptedUsersManager.h"
#include "StrayManager.h"

namespace {

using ::testing::HasSubstr;

QApplication& application()
{
    static int argc = 1;
    static char name[] = "greeter-plugin";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

using Instance = QObject* (*)();

Instance pluginInstance()
{
    static QLibrary library(KESTRIX_GREETER_PLUGIN);
    auto instance = reinterpret_cast<Instance>(library.resolve("qt_plugin_instance"));
    if (instance == nullptr) {
        throw std::runtime_error(library.errorString().toStdString());
    }
    return instance;
}

AbstractPluginThemeLoader& themeLoader()
{
    auto* loader = qobject_cast<AbstractPluginThemeLoader*>(pluginInstance()());
    if (loader == nullptr) {
        throw std::runtime_error("the plug-in object is no theme loader");
    }
    return *loader;
}

std::unique_ptr<BaseThemeWidget> newThemeWidget()
{
    application();
    return std::unique_ptr<BaseThemeWidget>(themeLoader().createThemeWidget());
}

// The children of the class (by meta-object name) anywhere below.
QList<QObject*> childrenOfClass(const QObject& parent, const char* className)
{
    QList<QObject*> found;
    for (QObject* child : parent.findChildren<QObject*>()) {
        if (child->inherits(className)) {
            found << child;
        }
    }
    return found;
}

QWidget* logonWidget(const QWidget& theme)
{
    const QList<QObject*> widgets = childrenOfClass(theme, "GreeterWidget");
    return widgets.size() == 1 ? qobject_cast<QWidget*>(widgets.front()) : nullptr;
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 20000)
{
    return KestrixTest::waitWithEvents(condition, timeoutMs);
}

void writeServices()
{
    static bool written = false;
    if (written) {
        return;
    }
    written = true;
    const PamServices& services = PamServices::services();
    services.write("passdb", "alice:secret:matrix\n");
    const std::string matrix = PamServices::matrix() + " passdb=" + (services.directory() / "passdb").string();
    // pam_matrix takes the user as given: the name is asked for first.
    services.add("matrix", "auth required " + PamServices::systemModule("pam_succeed_if.so") +
                               " quiet user != root\nauth required " + matrix + "\naccount required " +
                               PamServices::systemModule("pam_permit.so") + "\n");
}

// The stand-in display manager's managers, each under its key unless the
// test takes it away or puts one of the wrong class there.
struct DisplayManager {
    explicit DisplayManager(const QStringList& logins = {"alice"}) : users(logins, log) {}

    GreeterManagers& registry()
    {
        registry_.add("users", &users);
        registry_.add("shutdown", &shutdown);
        registry_.add("keyboard", &keyboard);
        registry_.add("localAuth", &localAuth);
        return registry_;
    }

    GreeterHost::CallLog log;
    GreeterHost::ScriptedUsersManager users;
    GreeterHost::RecordingShutdownManager shutdown{log};
    GreeterHost::ScriptedKeyboardManager keyboard{{"us"}, log};
    GreeterHost::PamLocalAuthManager localAuth{"matrix", log};
    GreeterHost::StrayManager stray;
    GreeterManagers registry_;
};

// ------------------------------------------------------------- entry

// First in the program: nothing has loaded the plug-in yet.
TEST(GreeterPluginEntry, MetadataIsReadBeforeLoading)
{
    application();
    QPluginLoader loader(KESTRIX_GREETER_PLUGIN);
    const QJsonObject metaData = loader.metaData();
    EXPECT_EQ(metaData.value("IID").toString(), "fly-qdm/0.0");
    EXPECT_EQ(metaData.value("className").toString(), "PluginThemeLoader");
    // Qt's moc leaves an empty object out of the block: the host reads an
    // empty one.
    EXPECT_TRUE(metaData.value("MetaData").toObject().isEmpty());
    EXPECT_FALSE(loader.isLoaded());
}

TEST(GreeterPluginEntry, OneObjectUntilItIsDestroyed)
{
    application();
    const Instance instance = pluginInstance();
    QObject* first = instance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(instance(), first);
    EXPECT_EQ(first->parent(), nullptr);
    EXPECT_STREQ(first->metaObject()->className(), "Gui::PluginThemeLoader");
    EXPECT_EQ(first->qt_metacast("fly-qdm/0.0"), first);

    QPointer<QObject> held(first);
    delete first;
    EXPECT_TRUE(held.isNull());
    QPointer<QObject> second(instance());
    ASSERT_FALSE(second.isNull());
    EXPECT_EQ(instance(), second.data());
}

TEST(GreeterPluginEntry, TheFactorysWidgetHasNoParentAndGoesCleanly)
{
    std::unique_ptr<BaseThemeWidget> theme = newThemeWidget();
    ASSERT_NE(theme, nullptr);
    EXPECT_EQ(theme->parent(), nullptr);
    EXPECT_STREQ(theme->metaObject()->className(), "Gui::ThemeWidget");
    // Before the managers a resize changes nothing else.
    theme->show();
    theme->resize(800, 600);
    EXPECT_TRUE(theme->children().isEmpty());
    theme.reset();
}

// ---------------------------------------------------- insertManagers

struct ManagerCase {
    const char* name;
    QString key;
    bool wrongClass;
    std::string error;
};

class GreeterPluginManagers : public testing::TestWithParam<ManagerCase> {};

TEST_P(GreeterPluginManagers, AreAllCheckedBeforeAnythingIsBuilt)
{
    const ManagerCase& c = GetParam();
    // The display manager's managers outlive the greeter.
    DisplayManager displayManager;
    std::unique_ptr<BaseThemeWidget> theme = newThemeWidget();
    GreeterManagers& registry = displayManager.registry();
    registry.add(c.key, c.wrongClass ? &displayManager.stray : nullptr);
    try {
        theme->insertManagers(&registry);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(error.what(), c.error);
    }
    EXPECT_TRUE(theme->findChildren<QObject*>().isEmpty());
    EXPECT_TRUE(displayManager.log.calls().empty()) << "no manager was used";
}

INSTANTIATE_TEST_SUITE_P(
    Keys, GreeterPluginManagers,
    testing::Values(ManagerCase{"UsersMissing", "users", false, "Greeter manager 'users' not found"},
                    ManagerCase{"ShutdownMissing", "shutdown", false, "Greeter manager 'shutdown' not found"},
                    ManagerCase{"KeyboardMissing", "keyboard", false, "Greeter manager 'keyboard' not found"},
                    ManagerCase{"LocalAuthMissing", "localAuth", false, "Greeter manager 'localAuth' not found"},
                    ManagerCase{"UsersWrongClass", "users", true, "Manager 'users' convertation error"},
                    ManagerCase{"ShutdownWrongClass", "shutdown", true, "Manager 'shutdown' convertation error"},
                    ManagerCase{"KeyboardWrongClass", "keyboard", true, "Manager 'keyboard' convertation error"},
                    ManagerCase{"LocalAuthWrongClass", "localAuth", true, "Manager 'localAuth' convertation error"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// ---------------------------------------------------------- the whole

class GreeterPluginWidget : public MonitorTest::MonitorFixture {
protected:
    void SetUp() override
    {
        MonitorFixture::SetUp();
        writeServices();
        application();
    }
};

TEST_F(GreeterPluginWidget, TheLogonWidgetTakesTheThemesSize)
{
    // The display manager's managers outlive the greeter.
    DisplayManager displayManager;
    std::unique_ptr<BaseThemeWidget> theme = newThemeWidget();
    theme->insertManagers(&displayManager.registry());
    QWidget* logon = logonWidget(*theme);
    ASSERT_NE(logon, nullptr);
    EXPECT_EQ(logon->parent(), theme.get());
    theme->show();
    theme->resize(1111, 666);
    QCoreApplication::processEvents();
    EXPECT_EQ(logon->size(), QSize(1111, 666));
    theme->resize(1300, 900);
    EXPECT_EQ(logon->size(), QSize(1300, 900));
}

TEST_F(GreeterPluginWidget, GoesPromptlyWhileTheTokenMonitorsThreadsWait)
{
    // The plug-in's own copy of the token library loads these; this
    // process's copy never does.
    insert(installLibrary("maker"), 0, MonitorTest::Presets::vondrelQuill3("0000000B"));
    insert(installLibrary("second"), 0, MonitorTest::Presets::vondrelQuill3("0000000C"));
    DisplayManager displayManager;
    std::unique_ptr<BaseThemeWidget> theme = newThemeWidget();
    theme->insertManagers(&displayManager.registry());
    // The slot threads are in their waits by now; without the libraries
    // finalised first, joining them would wait for ever.
    QTest::qWait(500);
    QElapsedTimer clock;
    clock.start();
    theme.reset();
    EXPECT_LT(clock.elapsed(), 3000);
}

// A second set of managers replaces the whole greeter: the old logon
// widget goes with the adapters and the login manager it pointed to, and
// the new one logs on.
TEST_F(GreeterPluginWidget, ASecondSetOfManagersThenAPasswordLogon)
{
    DisplayManager first;
    DisplayManager second;
    std::unique_ptr<BaseThemeWidget> theme = newThemeWidget();
    theme->insertManagers(&first.registry());
    theme->resize(1024, 768);
    theme->show();
    QCoreApplication::processEvents();
    // Replaced while shown.
    theme->insertManagers(&second.registry());
    QCoreApplication::processEvents();

    EXPECT_EQ(childrenOfClass(*theme, "GreeterWidget").size(), 1);
    EXPECT_EQ(childrenOfClass(*theme, "Utils::TokenMonitor").size(), 1);
    EXPECT_EQ(childrenOfClass(*theme, "Utils::Network::Monitor").size(), 1);
    QWidget* logon = logonWidget(*theme);
    ASSERT_NE(logon, nullptr);
    EXPECT_EQ(logon->size(), theme->size());

    // The password form: its login field and its password field.
    QLineEdit* login = nullptr;
    QLineEdit* password = nullptr;
    for (QLineEdit* edit : logon->findChildren<QLineEdit*>()) {
        if (!edit->isVisible()) {
            continue;
        }
        (edit->echoMode() == QLineEdit::Normal ? login : password) = edit;
    }
    ASSERT_NE(login, nullptr);
    ASSERT_NE(password, nullptr);
    login->setText("alice");
    QTest::keyClicks(password, "secret");
    bool succeeded = false;
    QObject::connect(&second.localAuth, &LocalAuthManager::successLogin, [&] { succeeded = true; });
    QTest::keyClick(password, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return succeeded; }));
    EXPECT_THAT(second.log.calls(), testing::Contains("enableGenericMode"));
    EXPECT_THAT(first.log.calls(), testing::Not(testing::Contains("enableGenericMode")));
}

// PAM's refusal comes back on the form after the one-second wait: the
// form returns with its password cleared.
TEST_F(GreeterPluginWidget, AWrongPasswordComesBackAfterTheWait)
{
    // The display manager's managers outlive the greeter.
    DisplayManager displayManager;
    std::unique_ptr<BaseThemeWidget> theme = newThemeWidget();
    // Ahead of the greeter's own receivers, which hold the signal for the
    // wait.
    QElapsedTimer sinceFailure;
    QObject::connect(&displayManager.localAuth, &LocalAuthManager::loginFailed, [&] { sinceFailure.start(); });
    theme->insertManagers(&displayManager.registry());
    theme->resize(1024, 768);
    theme->show();
    QCoreApplication::processEvents();
    QWidget* logon = logonWidget(*theme);
    ASSERT_NE(logon, nullptr);
    QLineEdit* login = nullptr;
    QLineEdit* password = nullptr;
    for (QLineEdit* edit : logon->findChildren<QLineEdit*>()) {
        if (edit->isVisible()) {
            (edit->echoMode() == QLineEdit::Normal ? login : password) = edit;
        }
    }
    ASSERT_NE(login, nullptr);
    ASSERT_NE(password, nullptr);
    login->setText("alice");
    QTest::keyClicks(password, "Secret");
    QTest::keyClick(password, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return sinceFailure.isValid() && password->isVisible(); }));
    EXPECT_GE(sinceFailure.elapsed(), 900);
    EXPECT_TRUE(password->text().isEmpty());
}

// Its lines reach the collector under the greeter's name: here the
// failure of a display manager without a user list.
TEST_F(GreeterPluginWidget, LinesReachTheCollectorAsTheGreeters)
{
    const KestrixTest::LogCollector collector(KESTRIX_LOG_BINARY);
    ASSERT_TRUE(collector.ready()) << collector.errors();
    // A new plug-in object sets the logger up anew.
    delete pluginInstance()();
    // The display manager's managers outlive the greeter.
    DisplayManager displayManager;
    std::unique_ptr<BaseThemeWidget> theme = newThemeWidget();
    displayManager.users.failWith("no user list here");
    theme->insertManagers(&displayManager.registry());
    const std::string line = KestrixTest::LogCollector::recordHolding("Can't retrieve user list", 0);
    EXPECT_EQ(line, "fly-dm-greeter[" + std::to_string(::getpid()) + "]: ERROR: Can't retrieve user list: no user list here");
}

} // namespace
