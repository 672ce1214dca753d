/*
 * Tells logind whether the session is locked by running dbus-send against the session's object
 * path. The path is built from the session id in the environment, escaped byte by byte into a
 * valid path label. A failure to start the command is swallowed, so the caller carries on either
 * way.
 */
#include "lock-screen/LockedHint.h"

#include <exception>
#include <vector>

#include "utils/Command.h"
#include "utils/Environment.h"

namespace LockScreen {

namespace {

constexpr const char* kSessionPathPrefix = "/org/freedesktop/login1/session/";

bool isAsciiLetter(unsigned char byte)
{
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
}

bool isAsciiDigit(unsigned char byte)
{
    return byte >= '0' && byte <= '9';
}

} // namespace

std::string sessionObjectPath(const std::string& sessionId)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string path = kSessionPathPrefix;
    if (sessionId.empty()) {
        return path + "_";
    }
    for (std::size_t index = 0; index < sessionId.size(); ++index) {
        const auto byte = static_cast<unsigned char>(sessionId[index]);
        // The index test escapes a digit only in first place: "42" becomes "_342", while "c2"
        // stays as it is. An underscore is escaped too, as "_5f", so it can't be mistaken for the
        // start of an escape.
        if (isAsciiLetter(byte) || (isAsciiDigit(byte) && index > 0)) {
            path += static_cast<char>(byte);
        } else {
            path += '_';
            path += kHex[byte >> 4];
            path += kHex[byte & 0xf];
        }
    }
    return path;
}

void setLockedHint(bool locked)
{
    const std::string sessionId = Utils::getEnv("XDG_SESSION_ID");
    // Without this return the call would go to the path ending in "_", which names no real
    // session.
    if (sessionId.empty()) {
        return;
    }
    Utils::CommandOptions options;
    options.output = Utils::CommandOutput::Inherit;
    // After dbus-send's own 25 seconds for the reply.
    options.timeLimit = std::chrono::seconds(30);
    try {
        Utils::runCommand("dbus-send",
                      {"--system", "--type=method_call", "--print-reply=literal", "--dest=org.freedesktop.login1",
                       sessionObjectPath(sessionId), "org.freedesktop.login1.Session.SetLockedHint",
                       locked ? "boolean:true" : "boolean:false"},
                      options);
    } catch (const std::exception&) {
        // No child could be made: the lock goes on without the hint.
    }
}

} // namespace LockScreen
