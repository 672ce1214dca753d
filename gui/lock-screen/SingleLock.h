// One lock per session and display: the supervisor holds an exclusive
// flock on a file of the session's runtime directory
// (/run/user/<uid>/kestrix-lock-screen.<display>), which no other user can
// reach and which the kernel releases with the last descriptor of the
// process that held it, so that it never goes stale.
#pragma once

#include <filesystem>
#include <string>

#include "utils/FileDescriptor.h"

namespace LockScreen {

// The display's part of the name: the display as DISPLAY names it, without
// its screen number, every byte but letters, digits, '.', '-' and '_' as
// '%' and two hex digits (":0.1" is "%3a0").
std::string displayTag(const std::string& display);

std::filesystem::path singleLockPath(const std::string& display);

class SingleLock {
public:
    enum class State {
        // Ours until the process ends.
        Held,
        // Another lock of this session holds the display.
        HeldElsewhere,
        // No runtime directory of ours, or the file is not ours: the lock
        // goes on without it, since two locks are better than none.
        Unavailable,
    };

    // Takes the lock for the display in DISPLAY.
    static SingleLock take();
    static SingleLock take(const std::filesystem::path& path);

    State state() const noexcept { return state_; }
    // A forked run keeps no copy, so that only the supervisor holds it.
    void forgetInChild() noexcept { descriptor_.reset(); }

private:
    SingleLock(State state, Utils::FileDescriptor descriptor) : state_(state), descriptor_(std::move(descriptor)) {}

    State state_;
    Utils::FileDescriptor descriptor_;
};

} // namespace LockScreen
