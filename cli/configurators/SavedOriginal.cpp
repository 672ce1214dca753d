/*
 * Keeps a file's first state under the config directory so that it can be put back. saveOriginal
 * records a copy, a link's target or a mark that nothing was there; restoreOriginal tells these
 * apart by which of them exists, and drops the record after use. The text last written is kept
 * beside them, independent of the original: only forgetOriginal removes it.
 */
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
    // relative_path drops the leading slash; joined with an absolute path, the result would be
    // that path itself. So /etc/a is kept as originals/etc/a.
    return fs::path(kConfigDir) / "originals" / file.relative_path();
}

fs::path absentMark(const fs::path& file)
{
    return copyPath(file).string() + ".absent";
}

fs::path writtenMark(const fs::path& file)
{
    return copyPath(file).string() + ".written";
}

// A link's target; the copy beside it keeps the bytes read through it.
fs::path linkMark(const fs::path& file)
{
    return copyPath(file).string() + ".link";
}

// The link put back in one rename: the path is never missing.
void putLink(const fs::path& file, const std::string& target)
{
    const fs::path temporary = file.string() + ".kestrix-link";
    // A leftover from an interrupted run would make create_symlink fail.
    fs::remove(temporary);
    fs::create_symlink(target, temporary);
    fs::rename(temporary, file);
}

} // namespace

void saveOriginal(const fs::path& file)
{
    // The first save wins: a later one would record the already configured text as the original.
    if (hasOriginal(file)) {
        return;
    }
    struct stat st {};
    // lstat looks at a link itself, so a dangling link is not taken for an absent file.
    if (::lstat(file.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            throw fs::filesystem_error("lstat", file, std::error_code(errno, std::generic_category()));
        }
        fs::create_directories(copyPath(file).parent_path());
        Utils::replaceFile(absentMark(file), "", 0600);
        return;
    }
    fs::create_directories(copyPath(file).parent_path());
    if (S_ISLNK(st.st_mode)) {
        // The bytes as the link shows them (what the configurator reads),
        // the link itself put back by restore.
        struct stat target {};
        if (::stat(file.c_str(), &target) == 0 && S_ISREG(target.st_mode)) {
            Utils::details::replaceAtomically(copyPath(file), Utils::readFile(file), 0600);
        }
        Utils::replaceFile(linkMark(file), fs::read_symlink(file).string(), 0600);
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        return;
    }
    // The copy carries the original's mode and owner, and restoreOriginal reads them back from it.
    Utils::details::replaceAtomically(copyPath(file), Utils::readFile(file), st.st_mode & 07777,
                                      std::pair{st.st_uid, st.st_gid});
}

bool hasOriginal(const fs::path& file)
{
    return fs::is_regular_file(copyPath(file)) || fs::is_regular_file(absentMark(file))
           || fs::is_regular_file(linkMark(file));
}

// Empty also for a file that was absent or a link that led to no regular file.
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
    // Tested before the copy, since a link may have both, and that copy's mode 0600 is not the
    // file's own.
    if (fs::is_regular_file(linkMark(file))) {
        putLink(file, Utils::readFile(linkMark(file)));
        fs::remove(copy);
        // The mark goes last, so a restore that stops earlier is still seen as one of a link.
        fs::remove(linkMark(file));
        return true;
    }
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

// Acts only on a directory that saveOriginal found absent. One that has since gained other content
// stays, but its mark goes in either case.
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

void saveWrittenText(const fs::path& file, const std::string& text)
{
    Utils::replaceFile(writtenMark(file), text, 0600);
}

std::optional<std::string> writtenText(const fs::path& file)
{
    if (!fs::is_regular_file(writtenMark(file))) {
        return std::nullopt;
    }
    return Utils::readFile(writtenMark(file));
}

void forgetOriginal(const fs::path& file)
{
    fs::remove(writtenMark(file));
    fs::remove(copyPath(file));
    fs::remove(absentMark(file));
    fs::remove(linkMark(file));
}

} // namespace Kestrix
