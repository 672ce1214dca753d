// Who sent a record, as the kernel told it when the sender connected.
#pragma once

#include <sys/types.h>

#include <string>

struct Sender {
    uid_t uid;
    pid_t pid;
    // The sender runs one of the suite's installed programs.
    bool suiteProgram;
};

// "[uid 65534 pid 977]": put between the time stamp and the record, where
// no record can reach (a record never starts a line of its own), so a
// line's sender is read at a fixed place and never from its text.
std::string senderMark(const Sender& sender);

// The sender of the collector's own lines.
Sender collectorItself();

// The program behind a peer's process id runs from the suite's install
// directory. A user may run the suite's programs too, so this only gives
// their records a share of their own, never root's standing.
bool runsSuiteProgram(pid_t pid);
