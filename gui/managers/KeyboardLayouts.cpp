#include "managers/KeyboardLayouts.h"

#include <string>
#include <utility>
#include <vector>

#include "managers/SavedKeyboardState.h"
#include "utils/Command.h"

namespace Managers {
namespace {

// By their own paths: the session's PATH must not choose what reads or
// sets the keyboard of the lock screen.
constexpr const char* kLocaleCtl = "/usr/bin/localectl";
constexpr const char* kSetXkbMap = "/usr/bin/setxkbmap";
// Each tool gets this long: localectl asks systemd-localed over D-Bus with
// no time limit of its own, and the lock screen waits for every call.
constexpr const char* kTimeOut = "/usr/bin/timeout";
constexpr const char* kTimeLimit = "2s";

Utils::CommandResult runBounded(const char* tool, std::vector<std::string> arguments,
                                const Utils::CommandOptions& options)
{
    arguments.insert(arguments.begin(), {"--kill-after=1s", kTimeLimit, tool});
    return Utils::runCommand(kTimeOut, arguments, options);
}

Utils::CommandOptions quietErrors()
{
    Utils::CommandOptions options;
    options.errors = Utils::CommandErrors::Discard;
    return options;
}

// Empty unless it succeeds in time.
std::string localeCtlText()
{
    try {
        Utils::CommandResult result = runBounded(kLocaleCtl, {"status"}, quietErrors());
        return result.exitStatus == 0 ? std::move(result.output) : std::string();
    } catch (const std::exception&) {
        return {};
    }
}

// What it printed, also when it failed; empty when it could not start.
std::string xkbText()
{
    try {
        return runBounded(kSetXkbMap, {"-query"}, quietErrors()).output;
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

KeyboardInfo readKeyboardInfo()
{
    const std::string fromLocaleCtl = localeCtlText();
    const std::string fromXkb = xkbText();
    return parseKeyboardInfo(fromLocaleCtl, fromXkb);
}

std::string queryCurrentLayout() { return parseCurrentLayout(xkbText()); }

std::optional<KeyboardState> queryKeyboardState() { return parseKeyboardState(xkbText()); }

bool restoreKeyboardState(const KeyboardState& state) noexcept
{
    try {
        Utils::CommandOptions options = quietErrors();
        options.output = Utils::CommandOutput::Discard;
        return runBounded(kSetXkbMap, restoreArguments(state), options).exitStatus == 0;
    } catch (...) {
        return false;
    }
}

void activateLayout(const std::string& layouts, const std::string& keyboardOptions) noexcept
{
    try {
        Utils::CommandOptions options = quietErrors();
        options.output = Utils::CommandOutput::Discard;
        const std::string code = choiceCode(layouts);
        std::vector<std::string> arguments{"-layout", code, "-variant", code == layouts ? "" : choiceVariant(layouts),
                                           "-option", ""};
        if (!keyboardOptions.empty()) {
            arguments.insert(arguments.end(), {"-option", keyboardOptions});
        }
        runBounded(kSetXkbMap, arguments, options);
    } catch (...) {
        // A layout that could not be set leaves the previous one; the lock
        // screen goes on.
    }
}

void withholdGrabBreakingKeys() noexcept
{
    try {
        const std::optional<KeyboardState> server = queryKeyboardState();
        if (!server || lockOptions(server->options) == server->options) {
            return;
        }
        (void)takeUserKeyboardState(server);
        KeyboardState locked = *server;
        locked.options = lockOptions(server->options);
        (void)restoreKeyboardState(locked);
    } catch (...) {
        // The lock goes on: its hold takes back any grab that goes.
    }
}

void restoreSavedKeyboardState() noexcept
{
    try {
        const std::optional<KeyboardState> saved = takeUserKeyboardState(std::nullopt);
        if (saved && restoreKeyboardState(*saved)) {
            forgetUserKeyboardState();
        }
    } catch (...) {
        // Left for the next lock, which gives it back at its end.
    }
}

} // namespace Managers
