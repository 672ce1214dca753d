// The host's own accounts, read afresh from the system's databases.
#pragma once

#include <pwd.h>

#include <string>

namespace Utils {

class LocalUser {
public:
    explicit LocalUser(std::string name) : login(std::move(name)) {}

    bool exists() const;
    // Past the expiry day of the shadow entry (the day itself included).
    // Needs root: throws "Couldn't lock the shadow file", and "Couldn't
    // find the user in the shadow file" for a name without an entry.
    bool isExpired() const;
    // Root, a member of group 0, or a user that sudo accepts (with or
    // without a password).
    bool isAdministrator() const;

    std::string login;
};

// The C library's record, valid until the next lookup of its kind. Throws
// "Couldn't get passwd info".
const passwd& getPasswdEntry(uid_t uid);

} // namespace Utils
