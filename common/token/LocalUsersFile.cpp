// The file of local account records.
#include <filesystem>

#include "core/Constants.h"
#include "token/LocalUsers.h"
#include "utils/Files.h"
#include "utils/ReplaceFile.h"

namespace Kestrix {

std::vector<LocalUserDesc> loadLocalUsers()
{
    // Follows links; errors other than absence throw rather than pass for
    // a host without records.
    if (!std::filesystem::exists(kLocalAuthDescPath)) {
        return {};
    }
    return parseLocalUsers(Utils::readFile(kLocalAuthDescPath));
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
