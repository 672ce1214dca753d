/*
 * Formats a sender's mark for the log and tells from a process's /proc exe link whether it runs
 * from the suite's directory.
 */
#include "Sender.h"

#include <unistd.h>

#include <array>
#include <string_view>

std::string senderMark(const Sender& sender)
{
    return "[uid " + std::to_string(sender.uid) + " pid " + std::to_string(sender.pid) + "]";
}

Sender collectorItself()
{
    return Sender{::getuid(), ::getpid(), true};
}

bool runsSuiteProgram(pid_t pid)
{
    // The trailing slash keeps a sibling directory whose name merely begins the same from
    // matching.
    constexpr std::string_view kSuiteDirectory = "/opt/belmoco/kestrix/";
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    std::array<char, 4096> target{};
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    // readlink neither terminates the text nor reports truncation, so a result that fills the
    // whole buffer is refused like a failed call.
    return length > 0 && static_cast<std::size_t>(length) < target.size()
        && std::string_view(target.data(), static_cast<std::size_t>(length)).starts_with(kSuiteDirectory);
}
