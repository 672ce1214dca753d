// Programs the monitor finds first on PATH: one screen-saver command under
// each of its four names, sharing one state; and a dm-tool at its system
// place (the sandbox's /usr), with a decoy of it first on PATH that the
// monitor must never run (recorded as "path dm-tool ..."). The screen
// saver's state lives in files: "--query" prints whether it is active (in
// Russian when the locale it is given asks for ru_RU), "--lock" and
// "--unlock" take effect on their n-th call in a row; every call is
// recorded as "<name> <arguments>".
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TempDir.h"

namespace MonitorTest {

constexpr const char* kScreenSaverCommands[] = {"cinnamon-screensaver-command", "mate-screensaver-command",
                                                "gnome-screensaver-command", "xfce4-screensaver-command"};

class DesktopStubs {
public:
    DesktopStubs()
    {
        ::chmod(programs_.path().c_str(), 0755);
        // The monitor runs as the session's user and writes here.
        ::chmod(state_.path().c_str(), 0777);
        writeState("active", "0");
        writeState("acts-after", "1");
        writeState("calls", "");
    }

    void addScreenSaverCommand(const std::string& name) { addProgram(name, screenSaverScript()); }
    void addDmTool()
    {
        addProgram("dm-tool", "#!/bin/sh\necho \"path dm-tool $*\" >> '" + statePath("calls") + "'\n");
        if (std::filesystem::exists(kSystemDmTool)) {
            std::filesystem::copy_file(kSystemDmTool, savedDmTool_.path() / "dm-tool");
        }
        std::ofstream(kSystemDmTool, std::ios::trunc) << "#!/bin/sh\necho \"dm-tool $*\" >> '" + statePath("calls") + "'\n";
        ::chmod(kSystemDmTool, 0755);
        placedDmTool_ = true;
    }

    ~DesktopStubs()
    {
        if (!placedDmTool_) {
            return;
        }
        std::error_code error;
        std::filesystem::remove(kSystemDmTool, error);
        if (std::filesystem::exists(savedDmTool_.path() / "dm-tool")) {
            std::filesystem::copy_file(savedDmTool_.path() / "dm-tool", kSystemDmTool, error);
        }
    }
    DesktopStubs(const DesktopStubs&) = delete;
    DesktopStubs& operator=(const DesktopStubs&) = delete;

    // These programs first, then the test's own PATH.
    std::string path() const
    {
        const char* inherited = std::getenv("PATH");
        return programs_.path().string() + ":" + (inherited != nullptr ? inherited : "/usr/bin:/bin");
    }

    void setActive(bool active) { writeState("active", active ? "1" : "0"); }
    bool active() const { return readState("active") == "1"; }
    // --lock and --unlock act on their n-th call in a row.
    void setActsAfter(int calls) { writeState("acts-after", std::to_string(calls)); }
    // The query exits with 1 and prints nothing.
    void setQueryFails(bool fails)
    {
        if (fails) {
            writeState("query-fails", "");
        } else {
            std::filesystem::remove(statePath("query-fails"));
        }
    }

    std::vector<std::string> calls() const
    {
        std::vector<std::string> lines;
        std::ifstream in(statePath("calls"));
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    std::size_t callsOf(const std::string& call) const
    {
        std::size_t found = 0;
        for (const std::string& line : calls()) {
            found += line == call;
        }
        return found;
    }

private:
    std::string statePath(const std::string& name) const { return (state_.path() / name).string(); }

    void writeState(const std::string& name, const std::string& text) const
    {
        std::ofstream(statePath(name)) << text;
        ::chmod(statePath(name).c_str(), 0666);
    }

    std::string readState(const std::string& name) const
    {
        std::string text;
        std::ifstream(statePath(name)) >> text;
        return text;
    }

    void addProgram(const std::string& name, const std::string& script) const
    {
        const std::filesystem::path file = programs_.write(name, script);
        ::chmod(file.c_str(), 0755);
    }

    std::string screenSaverScript() const
    {
        const std::string state = "'" + state_.path().string() + "'";
        return "#!/bin/sh\n"
               "state=" + state + "\n"
               "echo \"$(basename \"$0\") $*\" >> \"$state/calls\"\n"
               "case \"$1\" in\n"
               "--query)\n"
               "    [ -e \"$state/query-fails\" ] && exit 1\n"
               "    if [ \"$(cat \"$state/active\")\" = 1 ]; then\n"
               "        english='The screensaver is active'; russian='Хранитель экрана активен'\n"
               "    else\n"
               "        english='The screensaver is inactive'; russian='Хранитель экрана неактивен'\n"
               "    fi\n"
               "    case \"${LC_ALL:-${LC_MESSAGES:-$LANG}}\" in\n"
               "    ru_RU*) echo \"$russian\" ;;\n"
               "    *) echo \"$english\" ;;\n"
               "    esac ;;\n"
               "--lock|--unlock)\n"
               "    wanted=1; [ \"$1\" = --unlock ] && wanted=0\n"
               "    calls=$(( $(cat \"$state/pending\" 2>/dev/null || echo 0) + 1 ))\n"
               "    if [ \"$calls\" -ge \"$(cat \"$state/acts-after\")\" ]; then\n"
               "        echo \"$wanted\" > \"$state/active\"; echo 0 > \"$state/pending\"\n"
               "    else\n"
               "        echo \"$calls\" > \"$state/pending\"\n"
               "    fi ;;\n"
               "esac\n"
               "exit 0\n";
    }

    static constexpr const char* kSystemDmTool = "/usr/bin/dm-tool";

    KestrixTest::TempDir programs_;
    KestrixTest::TempDir state_;
    KestrixTest::TempDir savedDmTool_;
    bool placedDmTool_ = false;
};

} // namespace MonitorTest
