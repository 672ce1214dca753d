#include "SavedOriginal.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "core/Constants.h"
#include "utils/Files.h"
#include "utils/ReplaceFile.h"

namespace fs = std::filesystem;

namespace Kestrix {

namespace {

fs::path copyPath(const fs::path& file)
{
    return fs::path(kConfigDir) / "originals" / file.relative_path();
}

fs::path absentMark(const fs::path& file)
{
    return copyPath(file).string() + ".absent";
}

} // namespace

void saveOriginal(const fs::path& file)
{
    if (hasOriginal(file)) {
        return;
    }
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            throw fs::filesystem_error("lstat", file, std::error_code(errno, std::generic_category()));
        }
        fs::create_directories(copyPath(file).parent_path());
        Utils::replaceFile(absentMark(file), "", 0600);
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        return;
    }
    fs::create_directories(copyPath(file).parent_path());
    Utils::details::replaceAtomically(copyPath(file), Utils::readFile(file), st.st_mode & 07777,
                                      std::pair{st.st_uid, st.st_gid});
}

bool hasOriginal(const fs::path& file)
{
    return fs::is_regular_file(copyPath(file)) || fs::is_regular_file(absentMark(file));
}

std::optional<std::string> originalText(const fs::path& file)
{
    if (!fs::is_regular_file(copyPath(file))) {
        return std::nullopt;
    }
    return Utils::readFile(copyPath(file));
}

bool restoreOriginal(const fs::path& file)
{
    const fs::path copy = copyPath(file);
    if (fs::is_regular_file(copy)) {
        struct stat st {};
        if (::stat(copy.c_str(), &st) != 0) {
            throw fs::filesystem_error("stat", copy, std::error_code(errno, std::generic_category()));
        }
        Utils::details::replaceAtomically(file, Utils::readFile(copy), st.st_mode & 07777,
                                          std::pair{st.st_uid, st.st_gid});
        fs::remove(copy);
        return true;
    }
    if (fs::is_regular_file(absentMark(file))) {
        fs::remove(file);
        fs::remove(absentMark(file));
        return true;
    }
    return false;
}

void removeIfCreated(const fs::path& directory)
{
    if (!fs::is_regular_file(absentMark(directory))) {
        return;
    }
    if (fs::is_directory(directory) && fs::is_empty(directory)) {
        fs::remove(directory);
    }
    fs::remove(absentMark(directory));
}

void forgetOriginal(const fs::path& file)
{
    fs::remove(copyPath(file));
    fs::remove(absentMark(file));
}

} // namespace Kestrix
