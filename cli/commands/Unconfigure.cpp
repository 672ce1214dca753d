#include "commands/Unconfigure.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/algorithm/string/join.hpp>

#include "Checks.h"
#include "LocalUsersError.h"
#include "CommandExceptions.h"
#include "commands/utils/Confirmation.h"
#include "configurators/DomainConfigurator.h"
#include "configurators/EventMonitorConfigurator.h"
#include "configurators/GuiConfigModifier.h"
#include "configurators/HostJournal.h"
#include "configurators/PamConfigModifier.h"
#include "core/Constants.h"
#include "core/Format.h"
#include "core/KestrixException.h"
#include "token/Application.h"
#include "utils/ConsoleColor.h"
#include "utils/ConsolePrompt.h"
#include "utils/Distribution.h"
#include "utils/Files.h"

namespace Kestrix {

namespace po = boost::program_options;

namespace {

// The answer is read as the tool's other prompts read theirs, straight
// from descriptor 0: through std::cin, stdio would take the lines after it
// from the input too.
void confirmFromInput()
{
    const Utils::SecureString line = Utils::readInputLine();
    std::istringstream answer(std::string(line.begin(), line.end()));
    confirmOperation(answer);
}

struct TwoFactorLogins {
    std::vector<std::string> withPassword;
    std::vector<std::string> withCertificate;
};

TwoFactorLogins readTwoFactorLogins()
{
    TwoFactorLogins logins;
    try {
        for (const LocalUserDesc& user : loadLocalUsers()) {
            if (user.authType == AuthType::Passwd) {
                logins.withPassword.push_back(user.login);
            } else if (user.authType == AuthType::Cert) {
                logins.withCertificate.push_back(user.login);
            }
        }
    } catch (const std::exception&) {
        printLocalUsersError();
        return {};
    }
    return logins;
}

// The record to undo by, read now: inside reconfigure the file holds the
// record applied last, which the record cached at the start of the process
// is not. An unreadable file gives the default record after the
// administrator agreed, or an error when nobody can be asked.
GlobalConfig recordToUndo(bool silent)
{
    try {
        return Application::instance().loadGlobalConfig();
    } catch (const std::exception&) {
        if (silent) {
            throw std::runtime_error("The operation can't be executed. Fix the kestrix configuration file");
        }
        std::cerr << Utils::yellow()
                  << "Couldn't parse the kestrix configuration file. Using the default configuration"
                  << Utils::resetColor() << std::endl;
        const bool hasAuthselect = Utils::findExecutable("authselect").has_value();
        if (Utils::isAltLinux() && !hasAuthselect) {
            std::cerr << Utils::yellow() << "The desktop manager might not be restored" << Utils::resetColor()
                      << std::endl;
        }
        if (hasAuthselect) {
            std::cerr << Utils::yellow()
                      << "The desktop manager and/or pam authetication profiles might not be restored"
                      << Utils::resetColor() << std::endl;
        }
        std::cerr << "Do you want to continue? [y/N]" << std::endl;
        confirmFromInput();
    }
    GlobalConfig unknown;
    unknown.valid = false;
    return unknown;
}

void confirmLosingPasswordAccounts(const std::vector<std::string>& logins)
{
    std::cerr << Utils::yellow() << "Account(s) with two-factor authentication was(were) found:"
              << Utils::resetColor() << "\n"
              << boost::algorithm::join(logins, ", ") << "\n"
              << Utils::yellow()
              << "If you continue, access to account(s) will be lost. Do you want to continue? [y/N]"
              << Utils::resetColor() << std::endl;
    confirmFromInput();
}

// The names of the configurators whose undo failed, each once, in order.
std::vector<std::string> undoConfigurators(const GlobalConfig& record)
{
    std::vector<std::string> failed;
    const auto undo = [&failed](Configurator& configurator) {
        if (!configurator.guardedUnconfigure()
            && std::find(failed.begin(), failed.end(), configurator.name()) == failed.end()) {
            failed.emplace_back(configurator.name());
        }
    };
    const PamConfigModifiers pam = makePamConfigModifiers();
    const std::unique_ptr<GUIConfigModifier> gui = makeGuiConfigModifier();
    const std::unique_ptr<Configurator> domain = makeDomainConfigurator(record.domainType);
    const std::unique_ptr<Configurator> eventMonitor = makeEventMonitorConfigurator();

    for (const auto& modifier : pam) {
        undo(*modifier);
    }
    undo(*eventMonitor);
    if (gui) {
        undo(*gui);
    }
    if (domain) {
        undo(*domain);
    } else if (!record.valid) {
        // The record that said which domain kind was set up is lost: take
        // either kind away.
        for (DomainType kind : {DomainType::Ipa, DomainType::Ad}) {
            undo(*makeDomainConfigurator(kind));
        }
    }
    return failed;
}

void printRemovedAccounts(const TwoFactorLogins& logins)
{
    for (const std::string& login : logins.withPassword) {
        std::cout << "Two-factor authentication with password for local account \"" << login
                  << "\" has been removed" << std::endl;
    }
    for (const std::string& login : logins.withCertificate) {
        std::cout << "Two-factor authentication with certificate for local account \"" << login
                  << "\" has been removed" << std::endl;
    }
}

} // namespace

Command::OptionGroups Unconfigure::buildOptions()
{
    po::options_description hidden;
    hidden.add_options()("keep-conf", "Do not remove kestrix localUserDesc and configuration files in /etc/kestrix")(
        "silent", "Do not ask anything during unconfigure");
    return {{"hidden", hidden}};
}

void Unconfigure::validate(const po::variables_map& options)
{
    HostJournal::repairInterruptedRun();
    if (!GlobalConfig::exists()) {
        throw ReconfigurationError("Application hasn't been configured yet");
    }
    keepConf_ = options.count("keep-conf") != 0;
    silent_ = options.count("silent") != 0;
}

void Unconfigure::execute()
{
    checkRunAsRoot();
    const GlobalConfig record = recordToUndo(silent_);

    TwoFactorLogins logins;
    if (!keepConf_) {
        logins = readTwoFactorLogins();
        if (!silent_ && !logins.withPassword.empty()) {
            confirmLosingPasswordAccounts(logins.withPassword);
        }
    }

    // Only a killed run is undone: a failed one keeps what it took back,
    // and what a retry needs, as it says.
    HostJournal journal;
    const std::vector<std::string> failed = undoConfigurators(record);
    if (!failed.empty()) {
        journal.keep();
        // What a retry needs (the record with the replaced greeter and
        // profile, the kept originals) stays, and the command says so.
        throw ConfigurationError(
            format("The environment was not fully restored: undoing the changes of %1% failed (see above). The "
                   "configuration in %2% was kept; run unconfigure again once the cause is fixed",
                   boost::algorithm::join(failed, ", "), kConfigDir));
    }

    if (!keepConf_) {
        std::filesystem::remove_all(kConfigDir);
        std::filesystem::remove_all(kRuntimeDir);
        if (!silent_) {
            printRemovedAccounts(logins);
        }
    }
    journal.keep();
}

void Unconfigure::printSuccess() const
{
    std::cout << Utils::green() << "Application was unconfigured successfully." << Utils::resetColor()
              << " Environment was restored.";
}

} // namespace Kestrix
