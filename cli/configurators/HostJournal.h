// A run of configure, reconfigure or unconfigure kept on disk. Before its
// first change every place it may change is recorded in a journal file;
// the signals that would stop it halfway (Ctrl-C, a terminal hang-up, a
// plain kill) are held off while it runs; a run that was killed anyway is
// undone by the next one, which so also takes away the temporary files it
// left. Runs nested in one (reconfigure's halves) share the outermost one.
#pragma once

#include <signal.h>

#include <filesystem>
#include <optional>

#include "FileSnapshot.h"

namespace Kestrix {

// Where the journal lies: outside every place it records.
inline constexpr const char* kHostJournalPath = "/var/lib/kestrix-cli.journal";

class HostJournal {
public:
    // Undoes what an interrupted run left (throws when that fails: the
    // host stays half-configured, and the journal for the next try), then
    // records the places and holds the signals off.
    HostJournal();
    HostJournal(const HostJournal&) = delete;
    HostJournal& operator=(const HostJournal&) = delete;
    // A run neither kept nor undone is undone.
    ~HostJournal();

    // The run's changes stay; the journal goes.
    void keep();
    // Every recorded place as before the run, and the journal gone; false
    // when that failed, and the journal stays for the next run.
    bool undo() noexcept;

    // Whether a run was interrupted and is not undone yet.
    static bool interruptedRunPending();
    // What an interrupted run left undone, and its temporary files taken
    // away, said in one line; throws when that fails. Only root can: for
    // anyone else nothing is done (the command refuses them later).
    static void repairInterruptedRun();

private:
    bool outermost_ = false;
    bool finished_ = false;
    std::optional<FileSnapshot> snapshot_;
    sigset_t previousMask_{};
};

} // namespace Kestrix
