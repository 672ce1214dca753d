// A dbus-daemon of a test's own that plays the system or the session bus:
// every process given its address (root or not) may own names and call
// anyone.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Program.h"
#include "TempDir.h"

namespace KestrixTest {

class PrivateBus {
public:
    // "system" or "session".
    explicit PrivateBus(const std::string& type) : type_(type)
    {
        // Reachable by the test's unprivileged users too.
        ::chmod(directory_.path().c_str(), 0755);
        const std::filesystem::path config = directory_.write("bus.conf", configuration());
        daemon_.emplace(std::vector<std::string>{"dbus-daemon", "--nofork", "--config-file=" + config.string()});
        if (!eventually([this] { return std::filesystem::exists(socket()) || !daemon_->running(); }) ||
            !daemon_->running()) {
            throw std::runtime_error("dbus-daemon did not start: " + daemon_->errors());
        }
    }

    std::string address() const { return "unix:path=" + socket().string(); }

private:
    std::filesystem::path socket() const { return directory_ / (type_ + "_bus_socket"); }

    std::string configuration() const
    {
        return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>" + type_ + "</type><listen>" + address() + "</listen><auth>EXTERNAL</auth>\n"
               "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
               "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/></policy></busconfig>\n";
    }

    std::string type_;
    TempDir directory_;
    std::optional<Program> daemon_;
};

} // namespace KestrixTest
