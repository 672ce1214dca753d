/*
 * Checks the managers as soon as the host inserts them, and reports through standard output or an
 * exception that travels back to the host.
 */
#include "ProbePlugin.h"

#include <iostream>
#include <stdexcept>
#include <string>

#include <GreeterManagers.h>
#include <KeyboardManager.h>
#include <LocalAuthManager.h>
#include <ShutdownManager.h>
#include <UsersManager.h>

namespace {

// Null and a failed cast throw different texts, so the output tells a missing key from a wrong
// class.
template <typename Wanted>
Wanted& fetch(const GreeterManagers& managers, const char* key)
{
    Manager* manager = managers.get(QString::fromLatin1(key));
    if (manager == nullptr) {
        throw std::runtime_error(std::string("no manager '") + key + "'");
    }
    auto* wanted = dynamic_cast<Wanted*>(manager);
    if (wanted == nullptr) {
        throw std::runtime_error(std::string("manager '") + key + "' of the wrong class");
    }
    return *wanted;
}

} // namespace

// All four managers are fetched before any is called, so a bad registration throws before the
// plug-in makes a single logged call.
void ProbeThemeWidget::insertManagers(GreeterManagers* managers)
{
    BaseThemeWidget::insertManagers(managers);
    auto& users = fetch<UsersManager>(*managers, "users");
    fetch<ShutdownManager>(*managers, "shutdown");
    auto& keyboard = fetch<KeyboardManager>(*managers, "keyboard");
    fetch<LocalAuthManager>(*managers, "localAuth");

    std::string logins;
    for (const auto& user : users.users()) {
        // The comma goes before every login once the text is non-empty: "a" and "b" give "a,b".
        logins += (logins.empty() ? "" : ",") + user.login.toStdString();
    }
    std::cout << "probe: users " << logins << std::endl;
    const QString layout = keyboard.getCurrentLayout();
    std::cout << "probe: layout " << layout.toStdString() << std::endl;
}

BaseThemeWidget* ProbePlugin::createThemeWidget() { return new ProbeThemeWidget; }
