// The operations on a users description.
#include "token/TokenUsers.h"

#include <algorithm>
#include <locale>

#include "core/Format.h"
#include "core/KestrixException.h"

namespace Kestrix {

namespace {

// Directory services treat names without regard to case.
bool equalIgnoringCase(const std::string& left, const std::string& right)
{
    // std::equal below reads as many characters from right as left has, so a shorter right would
    // be read past its end.
    if (left.size() != right.size()) {
        return false;
    }
    const std::locale locale;
    return std::equal(left.begin(), left.end(), right.begin(),
                      [&](char a, char b) { return std::toupper(a, locale) == std::toupper(b, locale); });
}

// Owners of different kinds never match: the domain "A" and the host identifier "A" are two
// owners. Host identifiers compare exactly, domains without regard to case.
bool sameOwner(const TokenUserDesc::Owner& left, const TokenUserDesc::Owner& right)
{
    if (const auto* domain = std::get_if<Domain>(&left)) {
        const auto* other = std::get_if<Domain>(&right);
        return other != nullptr && equalIgnoringCase(domain->name, other->name);
    }
    const auto* other = std::get_if<HostId>(&right);
    return other != nullptr && std::get<HostId>(left).id == other->id;
}

// Stricter than matches: the login compares exactly for domain accounts too, so "Ivan" and "ivan"
// in one domain match but are not the same record.
bool sameRecord(const TokenUserDesc& left, const TokenUserDesc& right)
{
    return left.login == right.login && sameOwner(left.owner, right.owner) && left.authType == right.authType &&
           left.disconnectAction == right.disconnectAction && left.objectId == right.objectId;
}

// A template so that it serves both const and changeable lists; setTokenUser needs an iterator it
// can write through.
template <typename Users>
auto findMatch(Users& users, const std::string& login, const TokenUserDesc::Owner& owner)
{
    return std::find_if(users.begin(), users.end(),
                        [&](const TokenUserDesc& user) { return user.matches(login, owner); });
}

} // namespace

bool TokenUserDesc::matches(const std::string& otherLogin, const Owner& otherOwner) const
{
    if (!sameOwner(owner, otherOwner)) {
        return false;
    }
    // Both owners are of one kind by now, so asking the stored one decides for both.
    return std::holds_alternative<Domain>(owner) ? equalIgnoringCase(login, otherLogin) : login == otherLogin;
}

std::optional<TokenUserDesc> findTokenUser(const std::vector<TokenUserDesc>& users, const std::string& login,
                                           const TokenUserDesc::Owner& owner)
{
    const auto found = findMatch(users, login, owner);
    if (found == users.end()) {
        return std::nullopt;
    }
    return *found;
}

// The whole record is replaced, its spelling included: "Ivan" of "corp" set again as "IVAN" of
// "CORP" keeps its place but takes the new letters.
void setTokenUser(std::vector<TokenUserDesc>& users, const TokenUserDesc& user)
{
    const auto found = findMatch(users, user.login, user.owner);
    if (found == users.end()) {
        users.push_back(user);
    } else {
        *found = user;
    }
}

void addTokenUser(std::vector<TokenUserDesc>& users, const TokenUserDesc& user)
{
    if (findMatch(users, user.login, user.owner) != users.end()) {
        throw ConfigRecordAlreadyExists(format("Record for user: \"%1%\" already exists", user.login));
    }
    users.push_back(user);
}

void removeTokenUser(std::vector<TokenUserDesc>& users, const TokenUserDesc& user)
{
    // Searching by sameRecord means that a caller with an outdated copy, say with another
    // objectId, removes nothing and gets the exception.
    const auto found =
        std::find_if(users.begin(), users.end(), [&](const TokenUserDesc& stored) { return sameRecord(stored, user); });
    if (found == users.end()) {
        throw RecordNotFoundAtConfig(format("Record not found for user: \"%1%\"", user.login));
    }
    users.erase(found);
}

// Each record is checked against those already taken, so the first clash throws
// ConfigRecordAlreadyExists and the partial list is dropped.
std::vector<TokenUserDesc> makeTokenUsers(const std::vector<TokenUserDesc>& users)
{
    std::vector<TokenUserDesc> made;
    for (const TokenUserDesc& user : users) {
        addTokenUser(made, user);
    }
    return made;
}

} // namespace Kestrix
