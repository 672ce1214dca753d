#include "utils/Session.h"

#include <boost/regex.hpp>

#include "utils/Command.h"
#include "utils/Environment.h"
#include "utils/Files.h"

namespace Utils {

namespace {

constexpr const char* kSessionsDirectory = "/run/systemd/sessions/";

// The identifier names a file in logind's directory; one taken from the
// environment must not lead the read anywhere else.
bool isPlainFileName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

} // namespace

std::string getSessionId()
{
    std::string id = getEnv("XDG_SESSION_ID");
    if (!id.empty()) {
        return id;
    }
    try {
        CommandOptions options;
        // The event monitor and its watchdog ask again and again.
        options.timeLimit = std::chrono::seconds(10);
        const CommandResult result = runCommand("/bin/sh", {"-c", "loginctl session-status | grep -w 'Unit:'"}, options);
        static const boost::regex unitLine(R"(.*session-(\d+)\.scope.*)", boost::regex::perl);
        boost::smatch match;
        if (boost::regex_search(result.output, match, unitLine)) {
            return match[1].str();
        }
    } catch (...) {
        // An unknown session is the empty text.
    }
    return {};
}

std::string getSeat()
{
    try {
        std::string seat = getEnv("XDG_SEAT");
        if (!seat.empty()) {
            return seat;
        }
        const std::string id = getSessionId();
        if (!isPlainFileName(id)) {
            return {};
        }
        const std::string state = readFile(kSessionsDirectory + id);
        static const boost::regex seatLine(R"(^SEAT=(\w+)$)", boost::regex::perl);
        boost::smatch match;
        if (boost::regex_search(state, match, seatLine)) {
            return match[1].str();
        }
    } catch (...) {
        // No seat is the empty text.
    }
    return {};
}

} // namespace Utils
