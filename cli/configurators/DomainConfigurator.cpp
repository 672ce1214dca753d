/*
 * Sets up sssd, Kerberos and p11-kit for certificate logon in a domain, and takes that back. The
 * domain and the PKINIT plugin are checked first; then come the sssd drop-in, the Kerberos
 * settings with an include line in the main file, and the p11-kit module. sssd is restarted last,
 * so that it starts with the finished files. A subclass takes part by overriding addSssdOptions()
 * and by writing to the Kerberos settings file beforehand. The undo deletes the files and drops
 * the include line again.
 */
#include "DomainConfigurator.h"

#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include <boost/algorithm/string/trim.hpp>
#include <boost/regex.hpp>

#include "AdDomainConfigurator.h"
#include "SavedOriginal.h"
#include "core/Constants.h"
#include "core/KestrixException.h"
#include "utils/Command.h"
#include "utils/ConsoleColor.h"
#include "utils/Files.h"
#include "utils/ReplaceFile.h"

namespace fs = std::filesystem;

namespace Kestrix {

namespace {

// The pattern in isKrb5IncludeLine() spells the path out, so the two have to change together.
// Otherwise the undo would no longer find this line.
const std::string kIncludeLine = std::string("include ") + DomainPaths::kKrb5Settings + "\n";

// The administrator's file keeps its owner and mode; a host without one
// gets Kerberos' usual world-readable file.
constexpr mode_t kKrb5ConfigMode = 0644;

void requirePkinitPlugin()
{
    // One file that matches one of the patterns is enough.
    for (const auto& pattern : kPkinitPluginPatterns) {
        if (!Utils::glob(pattern).empty()) {
            return;
        }
    }
    throw SetupError("Can't find pkinit plugin. Try to install 'krb5-pkinit' package");
}

std::string realmBlock(const std::string& realm)
{
    const std::string ca = kCaCertificatesPath;
    return realm + " = {\n    pkinit_anchors = FILE:" + ca + "\n    pkinit_pool = FILE:" + ca + "\n}\n";
}

// Blanks around and between the two parts are accepted, line end included, but nothing else may
// stand on the line. A commented-out include or an include of another file therefore doesn't
// match.
bool isKrb5IncludeLine(std::string line)
{
    boost::trim(line);
    static const boost::regex include(R"(include\s*/etc/krb5-kestrix\.conf)");
    return boost::regex_match(line, include);
}

} // namespace

std::unique_ptr<Configurator> makeDomainConfigurator(DomainType type)
{
    switch (type) {
    case DomainType::Ipa:
    case DomainType::AldPro:
    case DomainType::RosAdd:
        return std::make_unique<DomainConfigurator>();
    case DomainType::Ad:
    case DomainType::Samba:
    case DomainType::RedAdm:
        return std::make_unique<details::AdDomainConfigurator>();
    case DomainType::None:
        break;
    }
    // Reached for DomainType::None, so callers have to test the result for null.
    return nullptr;
}

Ini::Tree loadSssdConfigurationWithDomains()
{
    Ini::Tree configuration;
    // A configuration that can't be loaded is treated like one without domains: both end in the
    // SetupError below.
    try {
        configuration = Ini::load(DomainPaths::kSssdMainConfig, DomainPaths::kSssdDropIns);
    } catch (...) {
        configuration.clear();
    }
    if (readSssdDomains(configuration).empty()) {
        throw SetupError("Application couldn't be configured. Join PC to a domain first");
    }
    return configuration;
}

// Blanks around the names are trimmed and empty pieces dropped: "a.test, b.test,," gives "a.test"
// and "b.test". A missing or empty setting gives an empty list.
std::vector<std::string> readSssdDomains(const Ini::Tree& configuration)
{
    std::vector<std::string> domains;
    std::istringstream list(Ini::getValue(configuration, "sssd", "domains"));
    std::string piece;
    while (std::getline(list, piece, ',')) {
        boost::trim(piece);
        if (!piece.empty()) {
            domains.push_back(piece);
        }
    }
    return domains;
}

namespace {

std::string trimmedLeft(const std::string& line)
{
    const auto first = line.find_first_not_of(" \t\r\n\f\v");
    return first == std::string::npos ? std::string() : line.substr(first);
}

// The bodies of the [realms] sections: the lines after the heading up to the
// next section heading. Read line by line, since a pattern over the whole
// text backtracks without end on long runs of blank lines.
std::vector<std::string> realmsSectionBodies(const std::string& krb5Config)
{
    std::vector<std::string> bodies;
    bool inRealms = false;
    std::size_t start = 0;
    while (start < krb5Config.size()) {
        const auto end = krb5Config.find('\n', start);
        // A last line without a line end still counts: next becomes the size of the text, which
        // also ends the loop.
        const auto next = end == std::string::npos ? krb5Config.size() : end + 1;
        const std::string line = krb5Config.substr(start, next - start);
        const std::string text = trimmedLeft(line);
        if (!text.empty() && text.front() == '[') {
            // rfind at position 0 tests how the text begins, and 8 is the length of "[realms]".
            // Only blanks may follow the heading. Any other line that starts with a bracket ends
            // the current section.
            inRealms = text.rfind("[realms]", 0) == 0 && trimmedLeft(text.substr(8)).empty();
            if (inRealms) {
                // Done for each heading, even when no lines follow, since back() below needs a
                // body whenever inRealms is set.
                bodies.emplace_back();
            }
        } else if (inRealms) {
            bodies.back() += line;
        }
        start = next;
    }
    return bodies;
}

} // namespace

// Takes at most one name from each line, in file order and with repeats kept. In "  EXAMPLE.TEST =
// {" the name runs from index 2 up to 14, afterName stops at the "=" at 15, and the block test
// succeeds there.
std::vector<std::string> findKrb5Realms(const std::string& krb5Config)
{
    const auto isBlank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    // "=", then "{" after any blanks, line ends included.
    const auto opensBlock = [&](const std::string& text, std::size_t at) {
        if (at >= text.size() || text[at] != '=') {
            return false;
        }
        ++at;
        while (at < text.size() && isBlank(text[at])) {
            ++at;
        }
        return at < text.size() && text[at] == '{';
    };
    std::vector<std::string> realms;
    for (const auto& body : realmsSectionBodies(krb5Config)) {
        std::size_t start = 0;
        while (start < body.size()) {
            const auto end = body.find('\n', start);
            const auto next = end == std::string::npos ? body.size() : end + 1;
            auto at = start;
            while (at < next && isBlank(body[at]) && body[at] != '\n') {
                ++at;
            }
            const auto nameStart = at;
            while (at < next && !isBlank(body[at])) {
                ++at;
            }
            // The longest name that "= {" follows: "NAME = {", "NAME= {", "NAME={".
            auto afterName = at;
            while (afterName < next && isBlank(body[afterName]) && body[afterName] != '\n') {
                ++afterName;
            }
            if (opensBlock(body, afterName)) {
                realms.push_back(body.substr(nameStart, at - nameStart));
            } else {
                // With no "=" after the word, it is looked for inside the word, from the right.
                // For "A.TEST={" the word ends at 8; index 7 holds the brace and fails, index 6
                // holds "=" with the brace after it, and the six characters before it are the
                // name.
                for (auto split = at; split > nameStart; --split) {
                    if (opensBlock(body, split - 1)) {
                        realms.push_back(body.substr(nameStart, split - 1 - nameStart));
                        break;
                    }
                }
            }
            start = next;
        }
    }
    return realms;
}

// Leaves out each matching line, repeated ones too, and copies the others byte for byte.
// runUnconfigure() relies on this when it compares the result with the input.
std::string withoutKrb5Include(const std::string& krb5Config)
{
    std::string result;
    std::size_t start = 0;
    while (start < krb5Config.size()) {
        const auto end = krb5Config.find('\n', start);
        const auto next = end == std::string::npos ? krb5Config.size() : end + 1;
        const std::string line = krb5Config.substr(start, next - start);
        if (!isKrb5IncludeLine(line)) {
            result += line;
        }
        start = next;
    }
    return result;
}

void writeP11KitModuleFile()
{
    // p11-kit reads the banner's lines as comments.
    Utils::writeFile(DomainPaths::kP11KitModule,
                     kGeneratedFileBanner + "module: " + kPkcs11WrapperPath + "\npriority: 9\nenable-in: p11_child",
                     true);
}

// A failed restart doesn't fail the caller: a nonzero exit status or a std::runtime_error from
// running the command becomes a warning, or nothing at all when quiet.
void restartSssd(bool quiet)
{
    Utils::CommandOptions options;
    options.output = Utils::CommandOutput::Inherit;
    options.errors = quiet ? Utils::CommandErrors::Discard : Utils::CommandErrors::Inherit;
    // systemd itself gives a starting service 90 seconds.
    options.timeLimit = std::chrono::minutes(3);
    bool restarted = false;
    try {
        restarted = Utils::runCommand("systemctl", {"restart", "sssd"}, options).exitStatus == 0;
    } catch (const std::runtime_error& error) {
        if (!quiet) {
            std::cerr << error.what() << '\n';
        }
    }
    if (!restarted && !quiet) {
        std::cerr << Utils::yellow() << "Warning:" << Utils::resetColor() << " Can't restart sssd:\n"
                  << "You have to restart it manually. Or just restart your PC\n"
                  << std::flush;
    }
}

void DomainConfigurator::runConfigure()
{
    // Called for its check alone: it throws before this method has written anything when the host
    // is in no domain. writeSssdDropIn() loads the configuration again for its own use.
    loadSssdConfigurationWithDomains();
    requirePkinitPlugin();
    writeSssdDropIn();
    configureKerberos();
    writeP11KitModuleFile();
    restartSssd(false);
}

void DomainConfigurator::runUnconfigure()
{
    for (const char* path : {DomainPaths::kP11KitModule, DomainPaths::kSssdDropIn, DomainPaths::kKrb5Settings}) {
        // For an absent file remove returns false without throwing, so the undo also works on a
        // host that was never configured. Other errors do throw and end the undo here.
        fs::remove(path);
    }
    // Comes after the loop because the drop-in deleted there lies in this directory.
    removeIfCreated(fs::path(DomainPaths::kSssdDropIn).parent_path());
    if (fs::exists(DomainPaths::kKrb5Config)) {
        const std::string text = Utils::readFile(DomainPaths::kKrb5Config);
        const std::string restored = withoutKrb5Include(text);
        // The administrator's file is rewritten only when an include line was dropped from it.
        if (restored != text) {
            Utils::replaceFileKeepingOwner(DomainPaths::kKrb5Config, restored, kKrb5ConfigMode);
        }
    }
    restartSssd(true);
}

void DomainConfigurator::addSssdOptions(const Ini::Tree& current, Ini::Tree& dropIn) const
{
    // In sssd a drop-in's value replaces the main file's value instead of adding to it. The
    // current list is therefore copied first and then extended: on a host with "nss, ssh", a bare
    // "pam, nss" would switch ssh off.
    const auto extendList = [&](const char* section, const char* key, const std::vector<std::string>& items) {
        Ini::setValue(dropIn, section, key, Ini::getValue(current, section, key));
        Ini::addListItems(dropIn, section, key, items);
    };
    extendList("sssd", "services", {"pam", "nss"});
    extendList("sssd", "certificate_verification", {"soft_ocsp", "soft_crl"});
    Ini::setValue(dropIn, "pam", "pam_cert_auth", "True");
    Ini::setValue(dropIn, "pam", "pam_cert_db_path", kCaCertificatesPath);
    // A plus adds a service to sssd's default set and a minus takes one out of it. Certificate
    // logon is thus allowed for the suite's own service and withdrawn from the others listed, such
    // as login and sudo.
    Ini::setValue(dropIn, "pam", "pam_p11_allowed_services",
                  "+kestrix-sss-cert, -login, -su, -su-l, -gdm-smartcard, -gdm-password, -kdm, -sudo, -sudo-i,"
                  " -gnome-screensaver, -fly-dm, -fly-wm");
    Ini::setValue(dropIn, "pam", "p11_child_timeout", "30");
    for (const auto& domain : readSssdDomains(current)) {
        const std::string section = "domain/" + domain;
        Ini::setValue(dropIn, section, "use_fully_qualified_names", "True");
        Ini::setValue(dropIn, section, "cache_credentials", "True");
        Ini::setValue(dropIn, section, "krb5_store_password_if_offline", "True");
        Ini::setValue(dropIn, section, "krb5_auth_timeout", "30");
    }
    Ini::setValue(dropIn, "prompting/password/kestrix-sss-passwd", "password_prompt", "Password:");
    for (const char* service : {"prompting/2fa/fly-dm", "prompting/2fa/lightdm"}) {
        Ini::setValue(dropIn, service, "first_prompt", "First Factor:");
        Ini::setValue(dropIn, service, "second_prompt", "Second Factor:");
    }
}

void DomainConfigurator::writeSssdDropIn() const
{
    // After configureWithRollback() has run the undo, the tool's own drop-in is gone, so the
    // values read here are the host's.
    const Ini::Tree current = loadSssdConfigurationWithDomains();
    Ini::Tree dropIn;
    addSssdOptions(current, dropIn);
    const fs::path dropInDirectory = fs::path(DomainPaths::kSssdDropIn).parent_path();
    if (!fs::exists(dropInDirectory)) {
        // Marked, so that unconfigure removes it again.
        saveOriginal(dropInDirectory);
    }
    // sssd refuses configuration files that others may read: the file has
    // its mode from the start.
    Utils::replaceFile(DomainPaths::kSssdDropIn, kGeneratedFileBanner + Ini::toString(dropIn), 0400);
}

void DomainConfigurator::configureKerberos() const
{
    const std::string krb5Config = Utils::readFile(DomainPaths::kKrb5Config);
    // The line goes to the very top, in front of any section. Each call adds another one, so the
    // undo has to run before a second call, as configureWithRollback() does.
    Utils::replaceFileKeepingOwner(DomainPaths::kKrb5Config, kIncludeLine + krb5Config, kKrb5ConfigMode);
    // The banner is put in front and the rest appended, because
    // AdDomainConfigurator::runConfigure() may already have written its own block to this file.
    Utils::prependToFile(DomainPaths::kKrb5Settings, kGeneratedFileBanner, true);
    std::string settings = std::string("[libdefaults]\npkinit_anchors = FILE:") + kCaCertificatesPath + "\n[realms]\n";
    // The names come from the main file as it was read above. For A.TEST and B.TEST the section
    // gets two blocks with the CA paths; with no realm found it stays empty.
    for (const auto& realm : findKrb5Realms(krb5Config)) {
        settings += realmBlock(realm);
    }
    Utils::appendToFile(DomainPaths::kKrb5Settings, settings, true);
}

} // namespace Kestrix
