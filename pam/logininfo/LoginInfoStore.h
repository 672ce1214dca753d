// The login information on disk: /run/user/kestrix/<uid>/login_info, read by
// the user's event monitor. The directory is root's (mode 0755), so that no
// user can plant anything at the path; the file is the user's (mode 0644),
// so that the lock screen's unlock, which runs as the user, can write a new
// record into it. An empty file is no record: only root can remove the file,
// so everyone else clears it by emptying it.
#pragma once

#include <sys/types.h>

#include <filesystem>

#include "logininfo/LastLoginInfo.h"

namespace Kestrix {

std::filesystem::path loginInfoPath(uid_t uid);

// A non-empty file, or anything else that stands at the path (a link, a
// directory: reading it fails).
bool loginInfoExists(uid_t uid);

// As root: makes the user's directory root's with mode 0755, creating it
// when it is missing and taking over one that someone else owns; whatever
// else stands at its path (a link, a file) is removed, never followed. Does
// nothing for anyone else.
void ensureLoginInfoDir(uid_t uid);

// Leaves no record. As root: an empty file of the user's in place of
// whatever was at the path, a directory tree or a link included (never
// followed). Otherwise the user's own file is emptied.
void removeLoginInfo(uid_t uid);

// As root: replaces whatever is at the path with a new file of the user's
// and the user's primary group, mode 0644, in one rename. Otherwise the
// content goes into the existing file, which a link or a missing file make
// fail.
void writeLoginInfo(const LastLoginInfo& info, uid_t uid);

LastLoginInfo readLoginInfo(uid_t uid);

} // namespace Kestrix
