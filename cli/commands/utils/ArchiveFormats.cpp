/*
 * Packs a directory into a zip or a compressed tar by running the system's own tools. The
 * extension ties the steps together: archiveExtension() finds it from the file name among the
 * formats whose tool is present, and createArchive() picks the tool by it. A tool that fails ends
 * in a FileIOError.
 */
#include "commands/utils/ArchiveFormats.h"

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

#include "core/KestrixException.h"
#include "utils/Command.h"

namespace Kestrix {

namespace fs = std::filesystem;

namespace {

// The logs of a busy host make a big archive.
constexpr std::chrono::minutes kArchiveTimeLimit{10};

// Each extension with the program that has to be present for it; for the tar formats that is the
// compressor. No extension is the ending of another, so the order sets only how the formats are
// listed.
constexpr std::array<std::pair<const char*, const char*>, 4> kFormats = {{
    {".zip", "zip"},
    {".tar.xz", "xz"},
    {".tar.gz", "gzip"},
    {".tar.bz2", "bzip2"},
}};

bool toolPresent(const std::string& tool)
{
    // "type" is built into the shell, so this runs as a command line, not as a program with
    // arguments.
    return Utils::runCommand("type " + tool + " > /dev/null 2>&1").exitStatus == 0;
}

bool succeeded(const Utils::CommandResult& result)
{
    // exitStatus is a raw wait status: exit code 1 arrives as 256 on Linux, and a tool killed by a
    // signal has no exit code at all.
    return WIFEXITED(result.exitStatus) && WEXITSTATUS(result.exitStatus) == 0;
}

// zip names members as given, so it runs inside the directory.
class WorkingDirectoryScope {
public:
    // The working directory belongs to the whole process, so other threads see the change too. The
    // old path is read first, for the destructor to return to.
    explicit WorkingDirectoryScope(const fs::path& directory) : previous_(fs::current_path())
    {
        fs::current_path(directory);
    }
    WorkingDirectoryScope(const WorkingDirectoryScope&) = delete;
    WorkingDirectoryScope& operator=(const WorkingDirectoryScope&) = delete;
    ~WorkingDirectoryScope()
    {
        // A destructor must not throw, so a failed return is ignored.
        std::error_code ignored;
        fs::current_path(previous_, ignored);
    }

private:
    fs::path previous_;
};

void createZip(const fs::path& directory, const fs::path& archive)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        // Hidden entries are left out at the top level only; -r still takes those in
        // subdirectories. createTar() packs "." and so includes them all.
        if (!name.starts_with(".")) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> arguments{"-r", archive.string()};
    for (const std::string& name : names) {
        // The "./" keeps a name that begins with "-" from being read as an option.
        arguments.push_back("./" + name);
    }
    Utils::CommandOptions options;
    options.output = Utils::CommandOutput::Discard;
    options.timeLimit = kArchiveTimeLimit;
    // From here a relative archive path would be resolved inside the directory.
    const WorkingDirectoryScope inside(directory);
    if (!succeeded(Utils::runCommand("zip", arguments, options))) {
        throw FileIOError("Failed to create archive via zip");
    }
}

void createTar(const fs::path& directory, const fs::path& archive, const std::string& extension)
{
    // Gives "-czf" for .tar.gz and "-cjf" for .tar.bz2; any other extension is packed as xz.
    const char letter = extension == ".tar.gz" ? 'z' : extension == ".tar.bz2" ? 'j' : 'J';
    Utils::CommandOptions options;
    options.output = Utils::CommandOutput::Discard;
    options.timeLimit = kArchiveTimeLimit;
    const std::vector<std::string> arguments{std::string("-c") + letter + "f", archive.string(), "-C",
                                             directory.string(), "."};
    if (!succeeded(Utils::runCommand("tar", arguments, options))) {
        throw FileIOError("Failed to create archive via tar");
    }
}

} // namespace

std::vector<std::string> availableArchiveFormats()
{
    std::vector<std::string> formats;
    for (const auto& [extension, tool] : kFormats) {
        if (toolPresent(tool)) {
            formats.emplace_back(extension);
        }
    }
    return formats;
}

std::string archiveExtension(const std::string& path)
{
    for (const std::string& extension : availableArchiveFormats()) {
        if (path.ends_with(extension)) {
            return extension;
        }
    }
    // "logs.tar.gz" gives ".tar.gz" if gzip is present; without it, or for "logs.tgz", the result
    // is empty.
    return {};
}

void createArchive(const fs::path& directory, const fs::path& archive, const std::string& extension)
{
    if (extension == ".zip") {
        createZip(directory, archive);
    } else {
        createTar(directory, archive, extension);
    }
}

} // namespace Kestrix
