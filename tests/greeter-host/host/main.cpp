// The smallest greeter host: loads a greeter plug-in the way the display
// manager does, hands its theme widget the managers and shows it.
//
//   kestrix-greeter-host [--user LOGIN]... [--layout NAME]... [--pam-service NAME]
//                        [--without KEY]... [--wrong-class KEY]... [--screenshot FILE] PLUGIN
//
// Every call the plug-in makes on the managers is printed as "call: ...",
// and each outcome of the PAM conversation as "outcome: success" or
// "outcome: failed".
// --screenshot saves the shown widget and quits. Exit codes: 0 done, 1 bad
// command line, 2 the plug-in cannot be loaded or is no greeter, 3 an
// exception left the plug-in (its text on standard error).
#include <cstdlib>
#include <iostream>
#include <memory>

#include <AbstractPluginThemeLoader.h>
#include <BaseThemeWidget.h>
#include <LocalAuthManager.h>
#include <QApplication>
#include <QCommandLineParser>
#include <QJsonObject>
#include <QPluginLoader>
#include <QTimer>

#include "HostManagers.h"

namespace {

using GreeterHost::HostSettings;

constexpr int kLoadFailed = 2;
constexpr int kPluginThrew = 3;

QSet<QString> keysOf(const QStringList& values) { return {values.begin(), values.end()}; }

int runGreeter(const QString& pluginPath, const HostSettings& settings, const QString& screenshot)
{
    QPluginLoader loader(pluginPath);
    // Read before anything of the plug-in runs.
    const QJsonObject metaData = loader.metaData();
    if (metaData.value(QStringLiteral("IID")).toString() != QStringLiteral(AbstractPluginThemeLoader_iid)) {
        std::cerr << "not a greeter plug-in: " << pluginPath.toStdString() << ": "
                  << loader.errorString().toStdString() << std::endl;
        return kLoadFailed;
    }
    std::cout << "plug-in class: " << metaData.value(QStringLiteral("className")).toString().toStdString()
              << std::endl;
    auto* themeLoader = qobject_cast<AbstractPluginThemeLoader*>(loader.instance());
    if (themeLoader == nullptr) {
        std::cerr << "no greeter in " << pluginPath.toStdString() << ": " << loader.errorString().toStdString()
                  << std::endl;
        return kLoadFailed;
    }

    GreeterHost::CallLog log(true);
    GreeterHost::HostManagers managers(settings, log);
    QObject::connect(&managers.localAuth(), &LocalAuthManager::successLogin,
                     [] { std::cout << "outcome: success" << std::endl; });
    QObject::connect(&managers.localAuth(), &LocalAuthManager::loginFailed,
                     [] { std::cout << "outcome: failed" << std::endl; });
    const std::unique_ptr<BaseThemeWidget> widget(themeLoader->createThemeWidget());
    widget->insertManagers(&managers.registry());
    if (!screenshot.isEmpty()) {
        QTimer::singleShot(0, widget.get(), [&] {
            if (!widget->grab().save(screenshot)) {
                std::cerr << "cannot save " << screenshot.toStdString() << std::endl;
            }
            QApplication::quit();
        });
    }
    return widget->exec();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption user("user", "A login name the users manager offers.", "login");
    const QCommandLineOption layout("layout", "A keyboard layout (the first is active).", "name");
    const QCommandLineOption service("pam-service", "The PAM service of the conversation.", "name", "fly-qdm");
    const QCommandLineOption without("without", "Register no manager under the key.", "key");
    const QCommandLineOption wrongClass("wrong-class", "Register a manager of the wrong class under the key.", "key");
    const QCommandLineOption screenshot("screenshot", "Save the shown widget and quit.", "file");
    parser.addOptions({user, layout, service, without, wrongClass, screenshot});
    parser.addPositionalArgument("plugin", "The greeter plug-in to load.");
    if (!parser.parse(QApplication::arguments()) || parser.positionalArguments().size() != 1) {
        std::cerr << parser.errorText().toStdString() << "\n" << parser.helpText().toStdString();
        return EXIT_FAILURE;
    }

    HostSettings settings;
    settings.users = parser.values(user);
    if (parser.isSet(layout)) {
        settings.layouts = parser.values(layout);
    }
    settings.pamService = parser.value(service).toStdString();
    settings.leftOut = keysOf(parser.values(without));
    settings.wrongClass = keysOf(parser.values(wrongClass));
    try {
        return runGreeter(parser.positionalArguments().front(), settings, parser.value(screenshot));
    } catch (const std::exception& e) {
        std::cerr << "exception from the greeter plug-in: " << e.what() << std::endl;
    } catch (const char* text) {
        std::cerr << "exception from the greeter plug-in: " << text << std::endl;
    } catch (...) {
        std::cerr << "exception from the greeter plug-in of an unknown type" << std::endl;
    }
    return kPluginThrew;
}
