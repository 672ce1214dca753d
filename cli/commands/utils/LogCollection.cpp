/*
 * Gathers logs, settings, command outputs and the host report in a directory and packs it into an
 * archive. collectLogs runs the steps in order: the sssd secrets are masked after the first list
 * of patterns has been copied and before anything is packed. A CRL file that cannot be copied
 * costs a warning and a command that cannot be run leaves a note in its file, but an exception
 * from copying a pattern or from the archiver ends the collection.
 */
#include "commands/utils/LogCollection.h"

#include <chrono>
#include <exception>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include <boost/regex.hpp>

#include "ConsoleNotices.h"
#include "ConsolePrinter.h"
#include "commands/utils/ArchiveFormats.h"
#include "commands/utils/DescriptionGenerator.h"
#include "commands/utils/SupportCopy.h"
#include "core/Format.h"
#include "core/Ini.h"
#include "utils/Command.h"
#include "utils/Files.h"
#include "utils/UmaskScope.h"

namespace Kestrix {

namespace fs = std::filesystem;

namespace {

// A trailing slash matches directories only.
constexpr const char* kLogsAndConfiguration[] = {
    "/etc/kestrix",
    "/var/log/audit/audit.log",
    "/var/log/auth.log",
    "/var/log/fly-dm.log",
    "/var/log/kestrix.log",
    "/var/log/lightdm/",
    "/var/log/messages/",
    "/var/log/secure/",
    "/var/log/sssd/",
    "/var/log/syslog/",
    "/etc/pam.d/",
    "/etc/control/",
    "/usr/share/authselect/",
    "/usr/share/pam-configs/",
    "/etc/sssd/",
    "/etc/krb5*",
    "/etc/samba/",
    "/usr/share/p11-kit/modules/",
    "/etc/pki/",
};

// Copied after the masking step, so a path below /etc/sssd belongs in the list above, not here.
constexpr const char* kDesktopAndRelease[] = {
    "/etc/lightdm",
    "/etc/X11/fly-dm/fly-dmrc*",
    "/usr/share/fly-wm/theme.master/themerc",
    "/usr/share/xsessions",
    "/etc/*-release",
    "/etc/os-version",
    "/etc/astra_version",
    "/etc/selinux/config",
};

void collectCrlFiles(const fs::path& directory)
{
    const Ini::Tree sssd = Ini::load("/etc/sssd/sssd.conf", "/etc/sssd/conf.d/*.conf");
    const std::string verification = Ini::getValue(sssd, "sssd", "certificate_verification");
    // Each value runs up to the next comma: "crl_file=/a.pem, crl_file = /b.pem" gives "/a.pem"
    // and "/b.pem".
    static const boost::regex kCrlFile("crl_file\\s*=\\s*([^,]*)", boost::regex::perl);
    for (boost::sregex_iterator match(verification.begin(), verification.end(), kCrlFile), end; match != end;
         ++match) {
        const std::string path = (*match)[1].str();
        // Caught for each file, so the remaining CRL files are still tried.
        try {
            collectCrlFile(directory / "crl", path);
        } catch (...) {
            printWarning(std::cerr, format("Failed to collect crl file \"%1%\"", path));
        }
    }
}

void writeReport(const fs::path& file)
{
    std::ofstream stream(file);
    // Output and errors share the stream, so an error line stands in the report at the section it
    // belongs to.
    ConsolePrinter printer(stream, stream);
    DescriptionGenerator(printer, false, true).generate();
}

void writeSystemIdentification(const fs::path& file)
{
    std::ofstream stream(file);
    try {
        stream << Utils::runCommand("uname -a 2>&1").output;
    } catch (const std::exception& error) {
        stream << "Can't complete collection of OS info: " << error.what();
    }
}

} // namespace

void copyMatching(const fs::path& directory, const std::string& pattern)
{
    const bool directoriesOnly = pattern.ends_with('/');
    for (const fs::path& match : Utils::glob(pattern)) {
        // The C library's glob also hands back a file for "file/".
        if (directoriesOnly && !fs::is_directory(match)) {
            continue;
        }
        // Joined as text, because the path operator / drops its left side before an absolute path:
        // /tmp/x and /etc/krb5.conf give /tmp/x/etc/krb5.conf.
        copyForSupport(match, fs::path(directory.string() + match.string()));
    }
}

void writeCommandOutput(const std::string& commandLine, const fs::path& file)
{
    Utils::CommandOptions options;
    // A month of a busy host's journal takes a while.
    options.timeLimit = std::chrono::minutes(10);
    Utils::CommandResult result;
    try {
        // The command lines contain quotes and redirections, which need a shell.
        result = Utils::runCommand("/bin/sh", {"-c", commandLine}, options);
    } catch (const std::runtime_error& error) {
        // The other parts of the collection are still worth having.
        Utils::writeFile(file, std::string("Can't collect the output: ") + error.what() + "\n");
        return;
    }
    // A command that fails leaves no file. On a host without rpm the shell exits with 127, and the
    // package list is simply absent.
    if (result.exitStatus == 0) {
        Utils::writeFile(file, result.output);
    }
}

void collectCrlFile(const fs::path& crlDirectory, const std::string& path)
{
    // Does nothing when an earlier CRL file has already brought the directory into being.
    fs::create_directories(crlDirectory);
    const fs::path source(path);
    // A file of that name already there makes this throw.
    fs::copy_file(source, crlDirectory / source.filename(), fs::copy_options::none);
}

void collectLogs(const fs::path& directory, const std::string& outputPath)
{
    for (const char* pattern : kLogsAndConfiguration) {
        copyMatching(directory, pattern);
    }
    // Works on the copies; the host's own sssd files keep their values.
    maskSssdSecretsBelow(directory / "etc/sssd");
    collectCrlFiles(directory);
    for (const char* pattern : kDesktopAndRelease) {
        copyMatching(directory, pattern);
    }
    writeCommandOutput("journalctl --since '1 month ago' 2>&1", directory / "journalctl.log");
    writeCommandOutput("dpkg -l 2>&1", directory / "installed_deb_packages.txt");
    writeCommandOutput("rpm -qa 2>&1", directory / "installed_rpm_packages.txt");
    writeReport(directory / "state_info.txt");
    writeSystemIdentification(directory / "os_info.txt");

    const fs::path archive = fs::absolute(outputPath);
    const std::string extension = archiveExtension(outputPath);
    // Set only now, so it governs the archive and not the files collected before: a file asked for
    // with 0666 gets 0660, nothing for others.
    const Utils::UmaskScope mask(007);
    createArchive(directory, archive, extension);
}

} // namespace Kestrix
