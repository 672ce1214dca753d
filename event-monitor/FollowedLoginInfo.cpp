/*
 * Keeps the login record in one file, which save replaces whole and load deletes once it proves
 * unusable.
 */
#include "FollowedLoginInfo.h"

#include "core/CurrentException.h"
#include "core/Logger.h"
#include "utils/Files.h"
#include "utils/ReplaceFile.h"

namespace Kestrix {

namespace fs = std::filesystem;

void FollowedLoginInfo::save(const LastLoginInfo& info) const
{
    Utils::replaceFile(path_, serializeLoginInfo(info), 0600);
}

std::optional<LastLoginInfo> FollowedLoginInfo::load() const
{
    // symlink_status does not follow links, so a dangling link goes on to the read instead of
    // passing for no copy.
    if (!fs::exists(fs::symlink_status(path_))) {
        return std::nullopt;
    }
    try {
        return parseLoginInfo(Utils::readFile(path_));
    } catch (...) {
        logger().logError(appendExceptionText("Can't use the followed login info", ": "));
    }
    remove();
    return std::nullopt;
}

void FollowedLoginInfo::remove() const
{
    fs::remove(path_);
}

} // namespace Kestrix
