#include "utils/Files.h"

#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <boost/format.hpp>

#include "utils/FileDescriptor.h"
#include "utils/ReplaceFile.h"

namespace fs = std::filesystem;

namespace Utils {

namespace {

std::runtime_error openError(const char* pattern, const fs::path& path, int error)
{
    return std::runtime_error((boost::format(pattern) % path.string() % std::strerror(error)).str());
}

// A missing file counts as empty; one that is there but cannot be read is
// an error, so that it is never rewritten with the new text alone.
std::string readFileOrEmpty(const fs::path& path)
{
    std::error_code error;
    if (!fs::exists(path, error) && !error) {
        return {};
    }
    return readFile(path);
}

fs::path backupPath(const fs::path& path, const std::string& suffix)
{
    return fs::path(path.string() + suffix);
}

} // namespace

std::string readFile(const fs::path& path)
{
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    struct stat status {};
    if (!file || ::fstat(file.get(), &status) != 0) {
        throw openError("Can't open \"%1%\" file to read: %2%", path, errno);
    }
    if (S_ISDIR(status.st_mode)) {
        throw openError("Can't open \"%1%\" file to read: %2%", path, EISDIR);
    }
    DescriptorText text = readToEnd(file.get());
    if (text.error != 0) {
        throw openError("Can't read \"%1%\" file: %2%", path, text.error);
    }
    return std::move(text.content);
}

DescriptorText readToEnd(int descriptor, std::size_t limit)
{
    DescriptorText text;
    char buffer[8192];
    while (true) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return {{}, errno};
        }
        if (count == 0) {
            return text;
        }
        text.content.append(buffer, static_cast<std::size_t>(count));
        if (text.content.size() > limit) {
            return {{}, EFBIG};
        }
    }
}

void writeFile(const fs::path& path, const std::string& content, bool readOnly)
{
    const fs::path parent = path.parent_path();
    if (!parent.empty() && !fs::exists(parent)) {
        fs::create_directories(parent);
    }
    // Written beside and renamed over: a crash or a full disk leaves the old
    // file whole, and a link at the path is replaced, never written through.
    details::replaceAtomically(path, content, readOnly ? std::optional<mode_t>(0444) : std::nullopt);
}

void prependToFile(const fs::path& path, const std::string& text, bool readOnly)
{
    writeFile(path, text + readFileOrEmpty(path), readOnly);
}

void appendToFile(const fs::path& path, const std::string& text, bool readOnly)
{
    writeFile(path, readFileOrEmpty(path) + text, readOnly);
}

std::vector<fs::path> glob(const std::string& pattern)
{
    glob_t result{};
    const int rc = ::glob(pattern.c_str(), 0, nullptr, &result);
    std::vector<fs::path> paths;
    if (rc == GLOB_NOMATCH) {
        globfree(&result);
        return paths;
    }
    if (rc != 0) {
        globfree(&result);
        throw std::runtime_error("glob() failed");
    }
    try {
        for (std::size_t i = 0; i < result.gl_pathc; ++i) {
            paths.emplace_back(result.gl_pathv[i]);
        }
    } catch (...) {
        globfree(&result);
        throw;
    }
    globfree(&result);
    return paths;
}

std::optional<std::string> findExecutable(const std::string& name)
{
    std::vector<std::string> directories;
    if (const char* path = std::getenv("PATH")) {
        std::string_view rest(path);
        while (true) {
            const auto colon = rest.find(':');
            directories.emplace_back(rest.substr(0, colon));
            if (colon == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(colon + 1);
        }
    }
    for (const char* fixed : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
        directories.emplace_back(fixed);
    }
    for (const auto& directory : directories) {
        // Empty and relative entries would search the working directory:
        // the tool that runs as root must not pick up programs from there.
        if (directory.empty() || directory.front() != '/') {
            continue;
        }
        const fs::path candidate = fs::path(directory) / name;
        if (fs::is_regular_file(candidate) && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
    }
    return std::nullopt;
}

void backupFile(const fs::path& path, const std::string& suffix)
{
    const fs::path backup = backupPath(path, suffix);
    if (fs::is_symlink(path)) {
        fs::create_symlink(fs::read_symlink(path), backup);
    } else if (fs::is_regular_file(path)) {
        fs::copy_file(path, backup, fs::copy_options::none);
    }
}

void restoreBackup(const fs::path& path, const std::string& suffix)
{
    const fs::path backup = backupPath(path, suffix);
    const auto status = fs::symlink_status(backup);
    if (fs::is_symlink(status) || fs::is_regular_file(status)) {
        // The backup itself renamed into place: its bytes, owner and mode
        // come back, and the path is never missing on the way.
        fs::rename(backup, path);
    } else if (fs::is_symlink(path)) {
        fs::remove(path);
    }
}

void removeBackup(const fs::path& path, const std::string& suffix)
{
    fs::remove(backupPath(path, suffix));
}

void writeLinkedFile(const fs::path& path, const std::string& content, const std::string& suffix)
{
    const fs::path backup = backupPath(path, suffix);
    writeFile(backup, content, false);
    // A link made beside and renamed over the path, which is never missing.
    const fs::path link = fs::path(path.string() + ".kestrix-link");
    fs::remove(link);
    fs::create_symlink(backup, link);
    fs::rename(link, path);
}

} // namespace Utils
