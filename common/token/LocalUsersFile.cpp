// The file of local account records.
#include <filesystem>

#include "core/Constants.h"
#include "token/LocalUsers.h"
#include "utils/ReplaceFile.h"
#include "utils/TrustedFile.h"

namespace Kestrix {

std::vector<LocalUserDesc> loadLocalUsers()
{
    // Only nothing at all at the path means a host without records: a
    // link, a FIFO, a file someone but root could have written, like every
    // error other than absence, throws.
    if (!std::filesystem::exists(std::filesystem::symlink_status(kLocalAuthDescPath))) {
        return {};
    }
    return parseLocalUsers(Utils::readTrustedFile(kLocalAuthDescPath));
}

void saveLocalUsers(const std::vector<LocalUserDesc>& users)
{
    // Replaced whole: a logon that reads meanwhile, or a write that fails,
    // must never find the records gone, which would turn a token-only
    // account into one that falls through to the password.
    Utils::replaceFile(kLocalAuthDescPath, kGeneratedFileBannerSlashes + serializeLocalUsers(users), 0444);
}

void removeLocalUsersFile()
{
    std::filesystem::remove(kLocalAuthDescPath);
}

} // namespace Kestrix
