/*
 * Judges whether a token can serve a logon and orders tokens by that verdict, so a change to
 * isUnusable also changes the sorting. The model test feeds the verdict: it decides whether a
 * blocked user PIN is final. The record types are registered by name with Qt here as well.
 */
#include "primitives/records/TokenDesc.h"

#include <algorithm>
#include <tuple>

#include "primitives/records/AuthTokDesc.h"
#include "primitives/records/TokenModel.h"

namespace Primitives {

bool isPinUnblockableModel(int model)
{
    switch (model) {
    case VondrelQuill2:
    case VondrelQuill3:
    case VondrelQuill3Touch:
    case VondrelPebble:
    case VondrelRelay:
    case JaCartaPki:
        return true;
    default:
        return false;
    }
}

bool isUnusable(const TokenDesc& token)
{
    const bool onlyLocalUsers =
        std::none_of(token.users.begin(), token.users.end(), [](const Username& user) { return user.hasDomain(); });
    // A blocked user PIN alone rules out a YubiKey but not a Quill 2, unless the administrator PIN
    // is blocked too. Unreadable local records matter only when no user has a domain.
    return token.users.isEmpty() ||
           (token.userPinBlocked && (token.adminPinBlocked || !isPinUnblockableModel(token.model))) ||
           (token.localRecordsError && onlyLocalUsers) || token.tokenInfoError || token.tokenRecordsError;
}

bool TokenDesc::operator<(const TokenDesc& other) const
{
    // false sorts first in the flags; the detection times swap sides so
    // that the newer token comes first.
    const bool usable = !isUnusable(*this);
    const bool otherUsable = !isUnusable(other);
    const bool pinWorks = !userPinBlocked;
    const bool otherPinWorks = !other.userPinBlocked;
    return std::tie(usable, pinWorks, other.detectedAt, id) <
           std::tie(otherUsable, otherPinWorks, detectedAt, other.id);
}

void registerRecordMetaTypes()
{
    qRegisterMetaType<Username>("Username");
    qRegisterMetaType<TokenDesc>("TokenDesc");
    qRegisterMetaType<TokenDesc>("Primitives::TokenDesc");
    qRegisterMetaType<AuthTokDesc>("AuthTokDesc");
    qRegisterMetaType<AuthTokDesc>("Primitives::AuthTokDesc");
}

} // namespace Primitives
