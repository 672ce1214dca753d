#include "commands/Configure.h"

#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

#include "Checks.h"
#include "ConsoleNotices.h"
#include "OptionChecks.h"
#include "ValueParsers.h"
#include "commands/Unconfigure.h"
#include "commands/utils/CaCertificatesOption.h"
#include "commands/utils/HostModifiers.h"
#include "configurators/DomainConfigurator.h"
#include "configurators/EventMonitorConfigurator.h"
#include "configurators/FileSnapshot.h"
#include "configurators/GuiConfigModifier.h"
#include "configurators/HostJournal.h"
#include "configurators/PamConfigModifier.h"
#include "core/Constants.h"
#include "core/KestrixException.h"
#include "token/Application.h"
#include "token/LocalUsers.h"
#include "utils/ConsoleColor.h"
#include "utils/Random.h"
#include "utils/ScopeGuard.h"

namespace Kestrix {

namespace po = boost::program_options;

namespace details {
const char* const kUseSystemGuiText =
    "Use system greeter and screen-locker\nuse-system-gui=yes|no\nyes - use system gui\nno - use kestrix gui";
const char* const kDomainText = "Configure domain authentication.\ndomain=ipa|aldpro|ad|samba|rosadd";
} // namespace details

namespace {

void warnWithoutVendorLibraries()
{
    try {
        Application::instance().pkcs11Libraries();
    } catch (const Pkcs11NotFoundException& error) {
        // The exception's own text, translated where the host's language asks.
        printWarning(std::cerr, error.what());
    }
}

void restoreQuietly(const FileSnapshot& snapshot) noexcept
{
    try {
        snapshot.restore();
    } catch (...) {
        Utils::reportCleanupFailure();
    }
}

// Takes the whole host back after a failed configure; its own failure is
// reported and goes no further, so the first failure reaches the caller.
// The configuration directory comes back as it was before this run (an
// administrator's gui.conf, earlier account records), not deleted whole;
// when the undo failed it stays, since a second unconfigure needs it.
void rollBack(const std::optional<FileSnapshot>& configDirectory) noexcept
{
    try {
        Unconfigure(true, true).execute();
    } catch (...) {
        Utils::reportCleanupFailure();
        return;
    }
    if (configDirectory) {
        restoreQuietly(*configDirectory);
    }
}

} // namespace

Command::OptionGroups Configure::buildOptions()
{
    po::options_description general;
    general.add_options()("use-system-gui",
                          po::value<std::string>(&useSystemGui_)->default_value("no")->value_name(
                              valueName("use-system-gui")),
                          details::kUseSystemGuiText);
    po::options_description local;
    local.add_options()("local", "Configure local authentication");
    po::options_description domain;
    domain.add_options()("domain", po::value<std::string>()->value_name(valueName("domain")), details::kDomainText)(
        "ca-cert",
        po::value<std::string>(&caCertPath_)->default_value("/etc/ipa/ca.crt")->value_name(valueName("ca_cert_path")),
        "Path to trusted CA certificates or a certificate chain");
    return {{"General options", general}, {"Local-specific options", local}, {"Domain-specific options", domain}};
}

void Configure::validate(const po::variables_map& options)
{
    // A configure killed halfway leaves the record: undone first, it does
    // not make the host look configured.
    HostJournal::repairInterruptedRun();
    if (GlobalConfig::exists()) {
        throw ConfigurationError(
            "Application has already been configured.\nTo change the configuration, run the reconfigure command");
    }
    rejectConflicts(options, {"domain", "local"});
    rejectConflicts(options, {"ca-cert", "local"});
    requireOneOf(options, {"domain", "local"});

    record_ = GlobalConfig();
    DomainType domainType = DomainType::None;
    if (options.count("domain") != 0) {
        domainType = parseDomainTypeOption(options["domain"].as<std::string>(), {DomainType::None});
        record_.caCertificates = readGivenCaCertificates(caCertPath_);
    }
    record_.hostId = Utils::generateHostId();
    record_.domainType = domainType;
    record_.systemGui = parseUseSystemGui(useSystemGui_);
}

void Configure::execute()
{
    checkRunAsRoot();
    checkOperatingSystem();
    warnWithoutVendorLibraries();
    // A failure rolls back through the configurators (for what lies outside
    // the files, such as the enabled display manager), then the journal
    // puts every file back as it was.
    HostJournal journal;
    std::optional<FileSnapshot> configDirectory;
    if (!keepConfOnRollback_) {
        configDirectory.emplace(std::vector<std::filesystem::path>{kConfigDir});
    }
    try {
        record_.save();
        // The logon tells a host without registered accounts by an empty list:
        // a missing one means a broken host and refuses every logon.
        if (!std::filesystem::exists(std::filesystem::symlink_status(kLocalAuthDescPath))) {
            saveLocalUsers({});
        }
    } catch (...) {
        // Half a record (kestrix.conf without its ca.pem) must not stay.
        if (configDirectory) {
            restoreQuietly(*configDirectory);
        }
        journal.undo();
        throw;
    }
    try {
        runConfigurators();
    } catch (...) {
        rollBack(configDirectory);
        journal.undo();
        throw;
    }
    journal.keep();
}

void Configure::runConfigurators() const
{
    const auto [pam, gui] = findHostModifiers(record_.systemGui);
    const std::unique_ptr<Configurator> eventMonitor = makeEventMonitorConfigurator();
    const std::unique_ptr<Configurator> domain = makeDomainConfigurator(record_.domainType);

    if (domain) {
        domain->configureWithRollback();
    }
    for (const auto& modifier : pam) {
        modifier->configureWithRollback();
    }
    eventMonitor->configureWithRollback();
    if (!record_.systemGui) {
        gui->configureWithRollback();
    }
}

void Configure::printSuccess() const
{
    std::cout << Utils::green() << "Application was configured successfully" << Utils::resetColor();
}

} // namespace Kestrix
