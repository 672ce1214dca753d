#include "primitives/look/UserTheme.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/Constants.h"
#include "utils/Files.h"

namespace Primitives {
namespace {

// The user's own directory: a directory (not a link) that the user owns.
// One that another user made first is not the user's, whatever it holds.
bool isOwnDirectory(const std::filesystem::path& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::getuid();
}

// Every user's programs make their own directory in the state directory, so
// it is writable by all, sticky (no one removes another's) and not listable.
// The installation makes it; the first program that may makes it alike.
bool makeUserDirectory(const std::filesystem::path& directory)
{
    const std::filesystem::path state = directory.parent_path();
    if (::mkdir(state.c_str(), 0700) == 0) {
        ::chmod(state.c_str(), kStateDirMode);
    }
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    return isOwnDirectory(directory);
}

} // namespace

std::filesystem::path userThemePath()
{
    return std::filesystem::path(Kestrix::kStateDir) / std::to_string(::getuid()) / "theme";
}

Theme loadUserTheme()
{
    try {
        const std::filesystem::path path = userThemePath();
        return isOwnDirectory(path.parent_path()) ? themeFromName(Utils::readFile(path)) : Theme::Light;
    } catch (...) {
        return Theme::Light;
    }
}

void saveUserTheme(Theme theme) noexcept
{
    try {
        const std::filesystem::path path = userThemePath();
        if (makeUserDirectory(path.parent_path())) {
            Utils::writeFile(path, themeName(theme));
        }
    } catch (...) {
        // A user who may not write there keeps the choice for this run only.
    }
}

std::string themeName(Theme theme) { return theme == Theme::Dark ? "dark" : "light"; }

Theme themeFromName(const std::string& name) { return name == "dark" ? Theme::Dark : Theme::Light; }

} // namespace Primitives
