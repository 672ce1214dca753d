/*
 * Puts shell scripts in place of nmcli, pkaction and loginctl at the front of PATH and reads back
 * how the first two were called. A script writes its arguments and environment into the runs
 * directory, and takeRuns turns those files into ToolRun values and deletes them, so a run is
 * reported once. The pkaction script also prints the text last given to setPkactionReport. PATH
 * belongs to the whole process, so it is changed for the life of the object and put back by the
 * destructor.
 */
#include "ToolStubs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "Program.h"
#include "SandboxSystem.h"
#include "Shell.h"

namespace KestrixTest {

namespace {

// Each run leaves NAME.N.call with its arguments, each ended by a null
// byte, and NAME.N.env with its environment; the .call file appears last.
std::string recordingScript(const std::filesystem::path& runs, const std::string& tool, const std::string& rest)
{
    // Quoted for the shell, as the path becomes part of the script text. A run works on a name
    // such as nmcli.Ab12Cd, which becomes nmcli.Ab12Cd.call when its arguments are complete.
    const std::string prefix = shellQuoted((runs / tool).string());
    return "#!/bin/sh\n"
           "run=$(mktemp " +
           prefix +
           ".XXXXXX)\n"
           "env > \"$run.env\"\n"
           "for argument in \"$@\"; do printf '%s\\0' \"$argument\"; done > \"$run\"\n"
           "mv \"$run\" \"$run.call\"\n" +
           rest;
}

// Without the execute bits a search through PATH would pass the script over.
void installScript(const std::filesystem::path& path, const std::string& script)
{
    writeText(path, script);
    ::chmod(path.c_str(), 0755);
}

std::map<std::string, std::string> readEnvironment(const std::filesystem::path& file)
{
    std::map<std::string, std::string> environment;
    std::istringstream lines(readText(file));
    for (std::string line; std::getline(lines, line);) {
        // Splits at the first equals sign, so A=b=c gives the value b=c. Lines without one, such
        // as the rest of a value that spans lines, are skipped.
        const auto equals = line.find('=');
        if (equals != std::string::npos) {
            environment[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return environment;
}

} // namespace

ToolStubs::ToolStubs() : savedPath_(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "")
{
    const std::filesystem::path bin = directory_ / "bin";
    const std::filesystem::path runs = directory_ / "runs";
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(runs);
    installScript(bin / "nmcli", recordingScript(runs, "nmcli", "exit 0\n"));
    const std::string report = shellQuoted((directory_ / "report").string());
    const std::string errors = shellQuoted((directory_ / "report-errors").string());
    // Each file is printed only if it exists, and the closing exit 0 keeps a missing one from
    // making the tool look failed.
    installScript(bin / "pkaction", recordingScript(runs, "pkaction",
                                                    "[ -f " + report + " ] && cat " + report + "\n[ -f " + errors +
                                                        " ] && cat " + errors + " >&2\nexit 0\n"));
    // Fails without leaving a record, so takeRuns never finds a run of loginctl.
    installScript(bin / "loginctl", "#!/bin/sh\nexit 1\n");
    ::setenv("PATH", (bin.string() + ":" + savedPath_).c_str(), 1);
}

ToolStubs::~ToolStubs()
{
    ::setenv("PATH", savedPath_.c_str(), 1);
}

void ToolStubs::setPkactionReport(const std::string& report, Stream stream) const
{
    // Both files go first, so a report set earlier for the other stream is not printed along with
    // the new one.
    std::filesystem::remove(directory_ / "report");
    std::filesystem::remove(directory_ / "report-errors");
    writeText(directory_ / (stream == Stream::Output ? "report" : "report-errors"), report);
}

void ToolStubs::removePkaction() const
{
    std::filesystem::remove(directory_ / "bin" / "pkaction");
}

std::vector<ToolRun> ToolStubs::takeRuns(const std::string& tool) const
{
    std::vector<std::filesystem::path> calls;
    for (const auto& entry : std::filesystem::directory_iterator(directory_ / "runs")) {
        const std::string name = entry.path().filename().string();
        // The dot after the tool's name keeps out tools whose names merely begin the same way.
        // Runs still being written have no .call file and wait for a later call.
        if (name.rfind(tool + ".", 0) == 0 && entry.path().extension() == ".call") {
            calls.push_back(entry.path());
        }
    }
    // mktemp names carry no order; the files' times do.
    std::sort(calls.begin(), calls.end(), [](const auto& left, const auto& right) {
        return std::filesystem::last_write_time(left) < std::filesystem::last_write_time(right);
    });
    std::vector<ToolRun> runs;
    for (const auto& call : calls) {
        ToolRun run;
        const std::string raw = readText(call);
        // Cuts at the null bytes. For "up\0id\0" the ends are at 2 and 5, and start moves from 0
        // to 3 to 6, the size, where the loop stops. An empty argument is kept, as an empty
        // string.
        for (std::size_t start = 0; start < raw.size();) {
            const std::size_t end = raw.find('\0', start);
            run.arguments.push_back(raw.substr(start, end - start));
            start = end + 1;
        }
        std::filesystem::path environment = call;
        environment.replace_extension(".env");
        run.environment = readEnvironment(environment);
        std::filesystem::remove(call);
        std::filesystem::remove(environment);
        runs.push_back(std::move(run));
    }
    return runs;
}

// Waits for at least one run and insists on exactly one. The runs found are already removed from
// the directory, even when it throws because there were several.
ToolRun ToolStubs::nextRun(const std::string& tool) const
{
    std::vector<ToolRun> runs;
    if (!eventually([&] {
            runs = takeRuns(tool);
            return !runs.empty();
        })) {
        throw std::runtime_error(tool + " did not run");
    }
    if (runs.size() != 1) {
        throw std::runtime_error(tool + " ran more than once");
    }
    return runs.front();
}

} // namespace KestrixTest
