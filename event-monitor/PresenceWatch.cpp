/*
 * Finds out whether the token a session logged on with is in a slot, and repeats the answer as
 * one-byte reports. Each round reads the login files again and then searches the libraries for the
 * token's identifier, so a changed record is followed without a restart. The libraries are fetched
 * once, before the loop.
 */
#include "PresenceWatch.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "EventMonitor.h"
#include "TokenSearch.h"
#include "logininfo/LoginInfoStore.h"
#include "token/Application.h"
#include "utils/Environment.h"
#include "utils/Files.h"
#include "utils/Session.h"

namespace Kestrix {

namespace fs = std::filesystem;

namespace {

constexpr auto kLookPause = std::chrono::milliseconds(100);

// Reading and parsing share one try, so a failure in either gives an answer that still locks.
LastLoginInfo parsedOrUnknown(const std::function<std::string()>& read)
{
    try {
        LastLoginInfo info = parseLoginInfo(read());
        return info;
    } catch (...) {
        return {std::string(), DisconnectAction::Lock};
    }
}

char look(const Application::Libraries& libraries, const std::string& sessionId)
{
    const std::optional<LastLoginInfo> token = sessionLogonToken(sessionId);
    if (!token || token->disconnectAction != DisconnectAction::Lock) {
        return kNoTokenToWatch;
    }
    for (const auto& library : libraries) {
        if (slotHoldingToken(*library, token->tokenId)) {
            return kTokenPresent;
        }
    }
    return kTokenAbsent;
}

} // namespace

std::optional<LastLoginInfo> sessionLogonToken(const std::string& sessionId)
{
    const uid_t uid = ::getuid();
    // Starts as true, so a check that throws leads to the read, whose failure gives the unknown
    // token and not "no token".
    bool record = true;
    try {
        record = loginInfoExists(uid);
    } catch (...) {
        // Not even its absence is known.
    }
    if (record) {
        return parsedOrUnknown([uid] { return Utils::readFile(loginInfoPath(uid)); });
    }
    if (sessionId.empty()) {
        return std::nullopt;
    }
    const fs::path copy = fs::path(pidFilePathFor(Utils::getRuntimeDir(), sessionId)).concat(".login_info");
    std::error_code error;
    // Only a definite not_found means no token; other errors go on to the read. The link itself is
    // examined, so a dangling one counts as there.
    if (fs::symlink_status(copy, error).type() == fs::file_type::not_found) {
        return std::nullopt;
    }
    return parsedOrUnknown([&copy] { return Utils::readFile(copy); });
}

int runPresenceWatch(int reportDescriptor) noexcept
{
    try {
        const std::string sessionId = Utils::getSessionId();
        const Application::Libraries& libraries = Application::instance().pkcs11Libraries();
        for (;;) {
            const char report = look(libraries, sessionId);
            // MSG_NOSIGNAL makes a closed peer a failed send instead of a SIGPIPE, so the loop can
            // end with status 0.
            if (::send(reportDescriptor, &report, 1, MSG_NOSIGNAL) != 1) {
                return 0;
            }
            std::this_thread::sleep_for(kLookPause);
        }
    } catch (...) {
        return 1;
    }
}

} // namespace Kestrix
