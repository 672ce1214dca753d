// Building blocks shared by the ways the suite starts programs: everything a
// child needs is prepared before fork, so that the child itself only makes
// async-signal-safe calls (the GUI programs fork from threaded processes).
#pragma once

#include <signal.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/FileDescriptor.h"

namespace Utils::details {

// A null-terminated array of C strings for exec, owning its texts.
class ExecVector {
public:
    explicit ExecVector(std::vector<std::string> items);
    ExecVector(const ExecVector&) = delete;
    ExecVector& operator=(const ExecVector&) = delete;

    char* const* get() const noexcept { return pointers_.data(); }

private:
    std::vector<std::string> items_;
    std::vector<char*> pointers_;
};

// The program name followed by its arguments.
ExecVector makeArgumentVector(const std::string& program, const std::vector<std::string>& arguments);

// The process's environment with each NAME=value of the overrides added or
// replacing the variable of that name.
ExecVector makeEnvironment(const std::vector<std::pair<std::string, std::string>>& overrides);

// Only a fixed PATH and LC_ALL=C, with the overrides added.
ExecVector makeFixedEnvironment(const std::vector<std::pair<std::string, std::string>>& overrides);

// The program a child with the fixed environment runs: a name with a slash
// as it is, else the first executable regular file of that name in the
// fixed PATH (not the caller's, which may be anybody's); empty when none.
std::string findInFixedPath(const std::string& program);

// Whether anything at all (a file of any kind or mode, a dangling link)
// stands under that name in a directory of the fixed PATH: only a program
// that is plainly not there is known to be missing.
bool presentInFixedPath(const std::string& program);

struct Pipe {
    FileDescriptor readEnd;
    FileDescriptor writeEnd;
};

// Both ends close-on-exec; an empty pipe on failure (errno tells why).
Pipe makePipe() noexcept;

// Child side: puts the descriptor at the target number, inherited by the
// program to be executed. False on failure.
bool placeDescriptor(int fd, int target) noexcept;

// Parent side: holds every signal back on the calling thread from before
// the fork until the child has reset its own, so that no handler of the
// caller's runs in the child meanwhile (writing to the caller's pipes, say).
class AllSignalsBlock {
public:
    AllSignalsBlock() noexcept;
    AllSignalsBlock(const AllSignalsBlock&) = delete;
    AllSignalsBlock& operator=(const AllSignalsBlock&) = delete;
    ~AllSignalsBlock();

private:
    sigset_t previousMask_;
};

// Child side: every signal back to its default action, then none blocked;
// what the caller ignores or holds back is not the program's business.
void resetSignals() noexcept;

// Child side: closes every descriptor from 3 up but the kept ones (-1:
// none), whether or not it was opened close-on-exec: a descriptor the
// caller or a library it hosts left open must not reach the program.
void closeInheritedDescriptors(int kept, int alsoKept = -1) noexcept;

// Child side: executes the file the descriptor refers to (O_PATH is
// enough), so that the file checked is the file run. A script's
// interpreter finds it through /dev/fd, so for a script alone the
// descriptor stays open across the exec. Returns only on failure.
void executeDescriptor(int program, char* const* argv, char* const* envp) noexcept;

// Child side: writes the message, ": ", the text of the error number and a
// line end to descriptor 2, then ends the process at once.
[[noreturn]] void exitChild(const char* message, int error, int exitCode) noexcept;

// Writes the whole text to the descriptor. A reader that has gone away
// ends the write with false instead of killing the process with SIGPIPE.
bool writeAll(int fd, std::string_view text) noexcept;

// Holds SIGPIPE back on the calling thread and throws away one raised
// meanwhile, so a write to a pipe whose reader is gone fails with EPIPE.
class SigpipeBlock {
public:
    SigpipeBlock() noexcept;
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;
    ~SigpipeBlock();

private:
    sigset_t previousMask_;
    bool wasPending_ = false;
};

// waitpid that resumes after signals; -1 on failure.
int waitForChild(pid_t pid, int* status) noexcept;

} // namespace Utils::details
