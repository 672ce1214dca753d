// A desktop's "<name>-screensaver-command" program: asked with --query,
// driven with --lock and --unlock.
#pragma once

#include <string>

#include "ScreenSaver.h"

namespace Kestrix {

class CommonScreenSaver : public ScreenSaver {
public:
    explicit CommonScreenSaver(std::string command) : command_(std::move(command)) {}

    // The query's answer in English whatever the session's locale.
    ScreenSaverState state() const override;
    bool canControl() const override { return true; }
    void lock() const override;
    void unlock() const override;

    const std::string& command() const noexcept { return command_; }

private:
    std::string command_;
};

// What a --query printed: the English answers only.
ScreenSaverState screenSaverStateFromQuery(const std::string& output);

} // namespace Kestrix
