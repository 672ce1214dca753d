#include "HostJournal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

#include <iostream>
#include <vector>

#include "core/Constants.h"
#include "core/Format.h"
#include "core/KestrixException.h"
#include "utils/ConsoleColor.h"
#include "utils/Files.h"

namespace fs = std::filesystem;

namespace Kestrix {

namespace {

bool g_journalOpen = false;

// Every place a configurator writes, whole: the stacks and their profiles,
// the display managers', sssd's, Kerberos', p11-kit's, the autostart entry,
// the host name and the suite's own configuration.
std::vector<fs::path> journaledPlaces()
{
    return {"/etc/pam.d",
            "/usr/share/pam-configs",
            "/etc/lightdm",
            "/etc/xdg/autostart",
            kConfigDir,
            "/etc/sssd",
            "/etc/krb5.conf",
            "/etc/krb5-kestrix.conf",
            "/etc/hostname",
            "/etc/X11/fly-dm",
            "/usr/share/fly-wm/theme.master",
            "/usr/share/fly-dm/themes/kestrix",
            "/usr/share/p11-kit/modules",
            "/usr/share/authselect/vendor/kestrix",
            "/etc/authselect"};
}

// The journal's own temporary files of a run killed while writing it; no
// change had been made yet then.
void removeUnfinishedJournals()
{
    const fs::path journal(kHostJournalPath);
    for (const auto& leftover : Utils::glob((journal.parent_path() / ("." + journal.filename().string() + ".*")).string())) {
        fs::remove(leftover);
    }
}

} // namespace

void HostJournal::repairInterruptedRun()
{
    if (::geteuid() != 0) {
        return;
    }
    removeUnfinishedJournals();
    struct stat st {};
    if (::lstat(kHostJournalPath, &st) != 0) {
        return;
    }
    try {
        // Only root's own journal is ever put back.
        if (!S_ISREG(st.st_mode) || st.st_uid != 0 || (st.st_mode & 022) != 0) {
            throw std::runtime_error(format("%1% is not a regular file that only root can write", kHostJournalPath));
        }
        FileSnapshot::load(kHostJournalPath).restore();
    } catch (const std::exception& error) {
        throw ConfigurationError(format("The host is half-configured: an interrupted run of kestrix-cli could not be "
                                        "undone: %1%",
                                        error.what()));
    }
    fs::remove(kHostJournalPath);
    std::cerr << Utils::yellow()
              << "An interrupted run of kestrix-cli was undone: the host's files are as they were before it"
              << Utils::resetColor() << std::endl;
}

HostJournal::HostJournal()
{
    if (g_journalOpen) {
        return;
    }
    repairInterruptedRun();
    sigset_t held;
    sigemptyset(&held);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) {
        sigaddset(&held, signal);
    }
    // Held until the process ends: a signal that came in the meantime is
    // dropped with it, after the last line has said what state the host is
    // in.
    ::sigprocmask(SIG_BLOCK, &held, &previousMask_);
    snapshot_.emplace(journaledPlaces());
    snapshot_->save(kHostJournalPath);
    outermost_ = true;
    g_journalOpen = true;
}

HostJournal::~HostJournal()
{
    // undo reports its own failure.
    if (outermost_ && !finished_) {
        undo();
    }
    if (outermost_) {
        g_journalOpen = false;
    }
}

void HostJournal::keep()
{
    if (!outermost_ || finished_) {
        return;
    }
    fs::remove(kHostJournalPath);
    finished_ = true;
}

bool HostJournal::undo() noexcept
{
    if (!outermost_ || finished_) {
        return true;
    }
    try {
        snapshot_->restore();
        fs::remove(kHostJournalPath);
        finished_ = true;
        return true;
    } catch (const std::exception& error) {
        std::cerr << Utils::red() << "Couldn't put the host's files back: " << Utils::resetColor() << error.what()
                  << std::endl;
    } catch (...) {
        std::cerr << Utils::red() << "Couldn't put the host's files back" << Utils::resetColor() << std::endl;
    }
    return false;
}

bool HostJournal::interruptedRunPending()
{
    return fs::exists(fs::symlink_status(kHostJournalPath));
}

} // namespace Kestrix
