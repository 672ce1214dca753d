/*
 * Runs one password action with the rights of the domain administrator. The administrator's
 * missing credentials are asked for, a Kerberos ticket is obtained unless klist already shows one
 * for that login, and the setPassword() of the directory type does the change. The action uses the
 * password member as it stands or fills it from the console in a loop. A factory picks the
 * executor by domain type.
 */
#include "DomainActionExecutor.h"

#include <iostream>

#include "DomainTool.h"
#include "SecretPrompt.h"
#include "core/CurrentException.h"
#include "core/KestrixException.h"
#include "utils/ConsoleColor.h"
#include "utils/ConsolePrompt.h"
#include "utils/Files.h"
#include "utils/ScopeGuard.h"

namespace Kestrix {

namespace {

constexpr int kNewPasswordAttempts = 3;

// The whole line: passwords may hold blanks.
std::optional<Utils::SecureString> askNewPasswordLine(const std::string& login)
{
    Utils::SecureString first = readSecretLine("Enter new password for user " + login + ": ");
    const Utils::SecureString second = readSecretLine("Confirm new password: ");
    // An empty result means that the two lines differ. Two empty lines are equal and give an empty
    // password, not an empty result.
    if (first != second) {
        return std::nullopt;
    }
    return first;
}

} // namespace

std::unique_ptr<DomainActionExecutor> makeDomainActionExecutor(DomainType type)
{
    switch (type) {
    case DomainType::Ipa:
    case DomainType::AldPro:
    case DomainType::RosAdd:
        return std::make_unique<details::IpaDomainActionExecutor>();
    case DomainType::Ad:
    case DomainType::Samba:
    case DomainType::RedAdm:
        // Checked before an executor exists, so a host without the tools fails before the
        // administrator is asked for credentials.
        if (!Utils::findExecutable("ldapmodify") || !Utils::findExecutable("ldapsearch")) {
            throw SetupError(
                "Couldn't find ldap tools. Try to install openldap utils (ldap-utils/openldap-client packages)");
        }
        return std::make_unique<details::AdDomainActionExecutor>();
    case DomainType::None:
        break;
    }
    return nullptr;
}

// Compares the principal up to the @ and leaves the realm open: for the login admin, klist's
// output has to contain "Default principal: admin@".
bool DomainActionExecutor::hasAdminTicket() const
{
    const auto run = details::runTool("klist", {}, {}, details::ToolOutput::Capture, details::ToolErrors::Discard);
    return run.exitCode == 0
           && run.output.find("Default principal: " + adminLogin.value_or("") + "@") != std::string::npos;
}

bool DomainActionExecutor::obtainAdminTicket() const
{
    const Utils::SecureString noPassword;
    const Utils::SecureString& secret = adminPassword ? *adminPassword : noPassword;
    return details::runTool("kinit", {adminLogin.value_or("")}, {&secret}, details::ToolOutput::Discard,
                            details::ToolErrors::PassOn)
               .exitCode
           == 0;
}

bool DomainActionExecutor::destroyAdminTicket() const
{
    return details::runTool("kdestroy", {"-p", adminLogin.value_or("")}, {}, details::ToolOutput::Discard,
                            details::ToolErrors::PassOn)
               .exitCode
           == 0;
}

void DomainActionExecutor::execute(DomainAction action)
{
    if (!adminLogin) {
        adminLogin = Utils::askLine("Domain administrator username");
    }
    const bool hadTicket = hasAdminTicket();
    // Without a ticket the password is needed for kinit. With one it is still needed where the
    // directory's own tool takes it, which needsAdminPassword() tells.
    if (!adminPassword && (needsAdminPassword() || !hadTicket)) {
        adminPassword = readSecretLine("Domain administrator password: ");
    }
    if (!hadTicket && !obtainAdminTicket()) {
        throw SetupError("Couldn't get domain administrator rights");
    }
    // Created only once a ticket is there, and run on each way out of the function, exceptions
    // included. A ticket that existed before is left alone. A failed release is only a warning,
    // since the action itself is over by then.
    const Utils::ScopeGuard releaseTicket([&] {
        if (!hadTicket && !destroyAdminTicket()) {
            std::cerr << Utils::yellow() << "WARNING: " << Utils::resetColor()
                      << "Couldn't revoke domain administrator rights" << std::endl;
        }
    });
    switch (action) {
    case DomainAction::SetPreparedPassword:
        try {
            setPassword();
        } catch (...) {
            throw SetupError(appendExceptionText("Couldn't set up a strong password for the user", ": "));
        }
        break;
    case DomainAction::SetEnteredPassword:
        setEnteredPassword();
        break;
    }
}

void DomainActionExecutor::setEnteredPassword()
{
    // A mismatch and a failed change each use up one of the three attempts; only a successful
    // change returns from the loop.
    for (int attempt = 0; attempt < kNewPasswordAttempts; ++attempt) {
        auto entered = askNewPasswordLine(login.value_or(""));
        if (!entered) {
            std::cerr << Utils::red() << "Passwords don't match" << Utils::resetColor() << std::endl;
            continue;
        }
        // Stored in the member because setPassword() reads it from there. After a success it holds
        // the password that was set, after a failure the one last tried.
        password = std::move(*entered);
        try {
            setPassword();
            return;
        } catch (...) {
            std::cerr << Utils::red() << "Error:" << Utils::resetColor() << " "
                      << appendExceptionText("Couldn't change the password for the domain user", ": ") << std::endl;
        }
    }
    throw SetupError("Too many failed attempts in a row");
}

} // namespace Kestrix
