// Which screen saver a desktop has, from the lower-cased desktop names of
// XDG_CURRENT_DESKTOP and the programs on PATH.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ScreenSaver.h"

namespace Kestrix {

enum class ScreenSaverKind { None, Command, Kde };

struct ScreenSaverChoice {
    ScreenSaverKind kind = ScreenSaverKind::None;
    // The program, for ScreenSaverKind::Command.
    std::string command;
    // fly-wm's screen saver is the suite's own lock screen: no display
    // manager lock there.
    bool withoutDisplayManagerLock = false;
};

// True when a program of that name is an executable file in a PATH
// directory.
bool isProgramOnPath(const std::string& name);

// The first row of the desktops' table whose name the value holds and
// whose program (where it has one) is there.
ScreenSaverChoice chooseScreenSaver(const std::string& currentDesktop,
                                    const std::function<bool(const std::string&)>& programExists = isProgramOnPath);

// The object for the choice; null for None. KDE's throws when its service
// cannot be reached.
std::unique_ptr<ScreenSaver> makeScreenSaver(const ScreenSaverChoice& choice);

} // namespace Kestrix
