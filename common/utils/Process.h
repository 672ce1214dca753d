// A child program with pipes to its standard input, output and error,
// optionally run under another user's identity.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/FileDescriptor.h"

namespace Utils {

// The child gets descriptors 0-2 (and the output descriptor) only, every
// signal at its default and none blocked. One run under another identity
// starts from the fixed environment of the commands (a fixed PATH, in
// which the program is looked up, and LC_ALL=C); one under ours inherits
// our environment.
struct ProcessOptions {
    std::string program; // looked up in PATH when it has no slash
    std::vector<std::string> arguments;
    uid_t uid = 0;
    gid_t gid = 0;
    // Also give the child the supplementary groups of uid's account.
    bool switchUser = false;
    // Where the child finds its output pipe; it then has no descriptor 1
    // unless this is 1. Standard output when empty.
    std::optional<int> outputDescriptor;
    // Added to the environment the child starts from, replacing variables
    // of the same name: what a child under another identity needs of ours
    // is passed on by name.
    std::vector<std::pair<std::string, std::string>> environment;
    // When not -1: what the child executes, a descriptor of the file (see
    // openRootOwnedFile), so that the file checked before the start cannot
    // be swapped before the exec; the program name is then argv[0] alone.
    int programDescriptor = -1;
};

class Process {
public:
    explicit Process(const ProcessOptions& options);
    Process(const std::string& program, const std::vector<std::string>& arguments, uid_t uid, gid_t gid,
            bool switchUser);
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    // Ends a child that still runs with SIGTERM, then SIGKILL when it has
    // not ended within half a second, and reaps it.
    ~Process();

    // Closes the child's input and waits for it: its exit code, 1 when a
    // signal ended it. Later calls give the same code.
    int wait();
    bool isFinished();
    void interrupt() noexcept;

    // Unchecked: a child that has gone away simply misses the text.
    void writeInput(std::string_view text) noexcept;
    // The child sees the end of its input; for children that read it whole
    // before they answer.
    void closeInput() noexcept { input_.reset(); }
    // The next piece of output; empty at its end.
    std::string readOutput();
    // One line without its line feed; what follows stays for later reads.
    std::string readLine();
    std::string readAllErrors();
    // What the child wrote on its standard error, read until its end or
    // until the time is up, whichever comes first (a grandchild may keep
    // the pipe open), at most the limit of bytes.
    std::string readErrorsFor(std::chrono::milliseconds time, std::size_t limit);
    // Output up to a piece that ends (blanks aside) with ':', lower-cased;
    // empty when the output ends first.
    std::string readPrompt();

    pid_t pid() const noexcept { return pid_; }

private:
    void terminateIfRunning() noexcept;
    int exitCode() const noexcept;

    FileDescriptor input_;
    FileDescriptor output_;
    FileDescriptor errors_;
    pid_t pid_ = -1;
    bool finished_ = false;
    int status_ = 0;
    std::string pending_;
};

} // namespace Utils
