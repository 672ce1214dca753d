// The host's records of the local accounts that log on with a token, kept
// in /etc/kestrix/localAuthDesc, and the operations on a list of them. A list
// is in file order; a login occurs in it once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "token/AccountKinds.h"

namespace Kestrix {

struct LocalUserDesc {
    // Compared byte for byte: case counts.
    std::string login;
    std::string tokenId;
    // CKA_ID of the account's objects on the token: the key pair and
    // certificate, or the strong-password object.
    std::vector<std::uint8_t> objectId;
    AuthType authType = AuthType::Invalid;
    // Certificate accounts only: the PEM text the token's signature is
    // checked against, and whether the strong password is needed too.
    std::string cert;
    LoginPolicy loginPolicy = LoginPolicy::None;

    bool operator==(const LocalUserDesc&) const = default;
};

// A copy of the first record with that login.
std::optional<LocalUserDesc> findLocalUser(const std::vector<LocalUserDesc>& users, const std::string& login);
// Overwrites the record with the same login in its place, or appends.
void setLocalUser(std::vector<LocalUserDesc>& users, const LocalUserDesc& user);
// ConfigRecordAlreadyExists when the login is present; the list stays.
void addLocalUser(std::vector<LocalUserDesc>& users, const LocalUserDesc& user);
// Erases the first record equal in every member; RecordNotFoundAtConfig
// when there is none.
void removeLocalUser(std::vector<LocalUserDesc>& users, const LocalUserDesc& user);
// The records added one by one: a repeated login throws.
std::vector<LocalUserDesc> makeLocalUsers(const std::vector<LocalUserDesc>& users);

// The file's JSON text: compact, keys in order, "cert" and "login_policy"
// for certificate records only. Throws the JSON library's error for text
// that is not UTF-8.
std::string serializeLocalUsers(const std::vector<LocalUserDesc>& users);
// Any defect gives LocalUsersDescError with one text, a top level other
// than a list of records included; comments (the banner) are skipped.
std::vector<LocalUserDesc> parseLocalUsers(const std::string& text);

// No file reads as an empty list; an unreadable one, or one that is no
// regular file of root's that only root may write, gives the trusted
// reader's error.
std::vector<LocalUserDesc> loadLocalUsers();
// Banner and JSON, mode 0444, replacing the old file whole.
void saveLocalUsers(const std::vector<LocalUserDesc>& users);
// An absent file is no error.
void removeLocalUsersFile();

} // namespace Kestrix
