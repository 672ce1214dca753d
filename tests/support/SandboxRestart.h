// A program that must run inside the test sandbox (a benchmark started by
// hand) starts itself again there, with the same arguments.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace KestrixTest {

// Returns only when the sandbox could not be started.
inline int restartInSandbox(const char* sandboxScript, char** argv)
{
    // Read now: in the sandbox script, /proc/self/exe is the shell.
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<char*> args{const_cast<char*>(sandboxScript), self.data()};
    for (char** arg = argv + 1; *arg != nullptr; ++arg) {
        args.push_back(*arg);
    }
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    std::perror("execv");
    return 1;
}

} // namespace KestrixTest
