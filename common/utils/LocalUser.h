// The host's own accounts, read afresh from the system's databases.
#pragma once

#include <pwd.h>

#include <optional>
#include <string>

namespace Utils {

// What the shadow entry says of an account that the system itself would
// refuse whatever the credential.
struct AccountStanding {
    // Past the expiry day, or past the days of inactivity after the
    // password's end.
    bool expired = false;
    // The password locked by the administrator (usermod -L, passwd -l): a
    // "!" before a hash. A lone "!" or "*" is an account without password.
    bool locked = false;
};

class LocalUser {
public:
    explicit LocalUser(std::string name) : login(std::move(name)) {}

    bool exists() const;
    // Past the expiry day of the shadow entry (the day itself included).
    // Needs root: throws "Couldn't lock the shadow file", "Couldn't find
    // the user in the shadow file" for a name without an entry, and
    // "Couldn't read the shadow entry of <login>: <reason>" when the lookup
    // fails.
    bool isExpired() const;
    // Read as the C library's readers do, without the shadow lock. None
    // when the process is not root, which cannot tell a closed shadow file
    // from an account without an entry. For root, an account without an
    // entry whose passwd entry does not send to one ("x") stands as one
    // without a shadow: neither expired nor locked;
    // any other failure of the lookup throws "Couldn't read the shadow
    // entry of <login>: <reason>".
    std::optional<AccountStanding> standing() const;
    // Root, a member of group 0, or a user that sudo lets run commands
    // (with or without a password, by a rule for the user or a group).
    // Asks sudo as root; throws "Couldn't find out whether <login> may use
    // sudo: <reason>" when sudo gives no clear answer in time.
    bool isAdministrator() const;

    std::string login;
};

// The C library's record, valid until the next lookup of its kind. Throws
// "Couldn't get passwd info".
const passwd& getPasswdEntry(uid_t uid);

} // namespace Utils
