// The operations on a list of local account records.
#include "token/LocalUsers.h"

#include <algorithm>

#include "core/Format.h"
#include "core/KestrixException.h"

namespace Kestrix {

namespace {

// Const or not, as the list is.
template <typename Users>
auto findLogin(Users& users, const std::string& login)
{
    return std::find_if(users.begin(), users.end(), [&](const LocalUserDesc& user) { return user.login == login; });
}

} // namespace

std::optional<LocalUserDesc> findLocalUser(const std::vector<LocalUserDesc>& users, const std::string& login)
{
    // An iterator into the caller's list; the dereference below copies the record, so later
    // changes to the list don't affect the result.
    const auto found = findLogin(users, login);
    if (found == users.end()) {
        return std::nullopt;
    }
    return *found;
}

void setLocalUser(std::vector<LocalUserDesc>& users, const LocalUserDesc& user)
{
    // The list is not const here, so the iterator is writable and an overwritten record keeps its
    // position in the file order.
    const auto found = findLogin(users, user.login);
    if (found == users.end()) {
        users.push_back(user);
    } else {
        *found = user;
    }
}

void addLocalUser(std::vector<LocalUserDesc>& users, const LocalUserDesc& user)
{
    // Checked before anything is appended, which is why a refusal leaves the list as it was.
    if (findLogin(users, user.login) != users.end()) {
        throw ConfigRecordAlreadyExists(format("Record for user: \"%1%\" already exists", user.login));
    }
    users.push_back(user);
}

void removeLocalUser(std::vector<LocalUserDesc>& users, const LocalUserDesc& user)
{
    // Compares whole records, not logins: a copy whose tokenId differs from the stored one is not
    // found, and nothing is erased.
    const auto found = std::find(users.begin(), users.end(), user);
    if (found == users.end()) {
        throw RecordNotFoundAtConfig(format("Record not found for user: \"%1%\"", user.login));
    }
    users.erase(found);
}

std::vector<LocalUserDesc> makeLocalUsers(const std::vector<LocalUserDesc>& users)
{
    std::vector<LocalUserDesc> made;
    // Logins a, b, a throw at the third record, and the partly filled list is dropped.
    for (const LocalUserDesc& user : users) {
        addLocalUser(made, user);
    }
    return made;
}

} // namespace Kestrix
