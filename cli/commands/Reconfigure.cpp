#include "commands/Reconfigure.h"

#include <filesystem>
#include <iostream>

#include "Checks.h"
#include "OptionChecks.h"
#include "ValueParsers.h"
#include "commands/Configure.h"
#include "configurators/DomainConfigurator.h"
#include "configurators/EventMonitorConfigurator.h"
#include "configurators/GuiConfigModifier.h"
#include "configurators/HostJournal.h"
#include "configurators/PamConfigModifier.h"
#include "configurators/PamStackState.h"
#include "commands/utils/CaCertificatesOption.h"
#include "commands/utils/HostModifiers.h"
#include "core/Constants.h"
#include "core/CurrentException.h"
#include "core/Format.h"
#include "core/KestrixException.h"
#include "token/LocalUsers.h"
#include "utils/ConsoleColor.h"

namespace Kestrix {

namespace po = boost::program_options;

namespace {

// Only the command word (and no option) on the command line.
bool noOptionGiven(const po::variables_map& options)
{
    for (const auto& [name, value] : options) {
        if (name != "command" && !value.defaulted()) {
            return false;
        }
    }
    return true;
}

void yellowLine(const char* text)
{
    std::cerr << Utils::yellow() << text << Utils::resetColor() << std::endl;
}

// Records that cannot be parsed would stop every logon check: they go, but
// a copy stays for the administrator. Any other failure to read them says
// nothing about their content, so nothing is deleted and the command stops.
void dropCorruptLocalUsers()
{
    try {
        loadLocalUsers();
    } catch (const LocalUsersDescError&) {
        yellowLine("Couldn't parse the local account records on the PC\nThe list of local account records is "
                   "corrupted and will be removed");
        std::filesystem::copy_file(kLocalAuthDescPath, kLocalUsersBackupPath,
                                   std::filesystem::copy_options::overwrite_existing);
        // An empty list, not a missing file, which would refuse every logon.
        saveLocalUsers({});
    }
}

void undoOrFail(Configurator& configurator)
{
    if (!configurator.guardedUnconfigure()) {
        throw ConfigurationError(format("Undoing the changes of %1% failed (see above)", configurator.name()));
    }
}

} // namespace

Command::OptionGroups Reconfigure::buildOptions()
{
    po::options_description general;
    general.add_options()("use-system-gui",
                          po::value<std::string>(&useSystemGui_)->value_name(valueName("use-system-gui")),
                          details::kUseSystemGuiText);
    po::options_description local;
    local.add_options()("local", "Configure local authentication.");
    po::options_description domain;
    domain.add_options()("domain", po::value<std::string>(&domain_)->value_name(valueName("domain")),
                         details::kDomainText)(
        "ca-cert", po::value<std::string>(&caCertPath_)->value_name(valueName("ca_cert_path")),
        "Path to CA certificate");
    return {{"General options", general}, {"Local-specific options", local}, {"Domain-specific options", domain}};
}

void Reconfigure::validate(const po::variables_map& options)
{
    HostJournal::repairInterruptedRun();
    checkConfigured();
    rejectConflicts(options, {"domain", "local"});
    rejectConflicts(options, {"ca-cert", "local"});

    oldRecord_ = GlobalConfig::load();
    newRecord_ = oldRecord_;
    if (options.count("domain") != 0) {
        newRecord_.domainType = parseDomainTypeOption(domain_, {DomainType::None});
    }
    if (options.count("local") != 0) {
        newRecord_.domainType = DomainType::None;
        newRecord_.caCertificates.clear();
    }
    if (options.count("use-system-gui") != 0) {
        newRecord_.systemGui = parseUseSystemGui(useSystemGui_);
    }
    if (options.count("ca-cert") == 0) {
        if (newRecord_.domainType != DomainType::None && newRecord_.caCertificates.empty()) {
            throw SetupError("Couldn't find CA certificates in configuration files. Use the option --ca-cert to "
                             "provide it manually");
        }
    } else if (newRecord_.domainType == DomainType::None) {
        throw SetupError("Application isn't configured for domain operations. Use the option --domain to specify "
                         "the domain type");
    } else {
        newRecord_.caCertificates = readGivenCaCertificates(caCertPath_);
    }

    repairRun_ = noOptionGiven(options);
    if (repairRun_) {
        successMessage_ = "Application configuration was restored from the configuration file";
    } else if (newRecord_ == oldRecord_) {
        throw BadArgumentsError("Application parameters have not been changed. Application was not reconfigured");
    } else {
        successMessage_ = "Application was reconfigured successfully";
    }
}

void Reconfigure::execute()
{
    checkRunAsRoot();
    checkOperatingSystem();
    HostJournal journal;
    try {
        dropCorruptLocalUsers();
        applyNewRecord();
    } catch (...) {
        const std::exception* error = currentException();
        const std::string cause = error != nullptr ? error->what() : "An unknown error has occurred";
        // The last line says what the host is left with.
        if (journal.undo()) {
            throw ConfigurationError(format("%1%\nThe host was not reconfigured: its previous configuration is in "
                                            "force again",
                                            cause));
        }
        throw ConfigurationError(format("%1%\nThe host is half-configured: its previous configuration could not be "
                                        "put back. The next run of kestrix-cli configure, reconfigure or unconfigure "
                                        "puts it back",
                                        cause));
    }
    journal.keep();
}

// Only what follows from the changed record is redone. The PAM stacks are
// the same for every record and keep loading the module throughout, unless
// they no longer do, which a repair run mends; the display manager goes
// last, since its own failure takes its change back whole.
void Reconfigure::applyNewRecord() const
{
    const bool domainChanged = repairRun_ || oldRecord_.domainType != newRecord_.domainType
                               || oldRecord_.caCertificates != newRecord_.caCertificates;
    const bool guiChanged = repairRun_ || oldRecord_.systemGui != newRecord_.systemGui;
    const auto [pam, gui] = findHostModifiers(newRecord_.systemGui);

    if (domainChanged) {
        if (const std::unique_ptr<Configurator> oldDomain = makeDomainConfigurator(oldRecord_.domainType)) {
            undoOrFail(*oldDomain);
        }
    }
    newRecord_.save();
    if (domainChanged) {
        if (const std::unique_ptr<Configurator> domain = makeDomainConfigurator(newRecord_.domainType)) {
            domain->configureWithRollback();
        }
    }
    if (!pamStacksLoadTheModule()) {
        for (const auto& modifier : pam) {
            modifier->configureWithRollback();
        }
    } else if (repairRun_) {
        // The nested services alone, each replaced whole.
        pam.back()->runConfigure();
    }
    // Replaced whole: the entry is never missing, whatever fails.
    makeEventMonitorConfigurator()->runConfigure();
    if (guiChanged && gui) {
        if (newRecord_.systemGui) {
            undoOrFail(*gui);
        } else {
            gui->configureWithRollback();
        }
    }
}

void Reconfigure::printSuccess() const
{
    std::cout << Utils::green() << successMessage_ << Utils::resetColor();
}

} // namespace Kestrix
