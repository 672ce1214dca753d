// Stand-ins for nmcli, pkaction and loginctl, first on PATH for the owner's
// life. nmcli and pkaction record each run (its arguments exactly and its
// environment); pkaction prints the chosen report on standard output or on
// standard error. loginctl knows no session, so a process without XDG_SEAT
// has no seat.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "TempDir.h"

namespace KestrixTest {

struct ToolRun {
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
};

class ToolStubs {
public:
    ToolStubs();
    ToolStubs(const ToolStubs&) = delete;
    ToolStubs& operator=(const ToolStubs&) = delete;
    ~ToolStubs();

    enum class Stream { Output, Errors };
    void setPkactionReport(const std::string& report, Stream stream) const;
    // Takes the pkaction stub off PATH.
    void removePkaction() const;

    // The runs recorded so far, oldest first, and forgets them.
    std::vector<ToolRun> takeRuns(const std::string& tool) const;
    // Waits for the tool's next run (nmcli runs on threads of its own).
    ToolRun nextRun(const std::string& tool) const;

private:
    TempDir directory_;
    std::string savedPath_;
};

} // namespace KestrixTest
