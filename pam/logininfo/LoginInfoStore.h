// The login information on disk: /run/user/kestrix/<uid>/login_info, in a
// directory the user owns, written by the PAM module (as root) and read and
// removed by the user's event monitor.
#pragma once

#include <sys/types.h>

#include <filesystem>

#include "logininfo/LastLoginInfo.h"

namespace Kestrix {

std::filesystem::path loginInfoPath(uid_t uid);

// Whatever is at the path counts, a link included.
bool loginInfoExists(uid_t uid);

// Creates the user's directory when it is missing: owned by the user and
// the user's primary group, mode 0744. An existing one is left as it is.
void ensureLoginInfoDir(uid_t uid);

// The user and the user's primary group; a link is changed itself, never
// what it points to. Throws LastLoginInfoError "Unable to change owner of: "
// and the path.
void changeOwner(const std::filesystem::path& path, uid_t uid);

// No error when there is no file.
void removeLoginInfo(uid_t uid);

// Replaces the file with a new one, owned like the directory, mode 0744.
void writeLoginInfo(const LastLoginInfo& info, uid_t uid);

LastLoginInfo readLoginInfo(uid_t uid);

} // namespace Kestrix
