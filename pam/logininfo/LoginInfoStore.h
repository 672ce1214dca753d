// The login information on disk: /run/user/kestrix/<uid>/login_info, read by
// the user's event monitor. The directory is root's (mode 0755), so that no
// user can plant anything at the path; the file is the user's (mode 0644),
// so that the lock screen's unlock, which runs as the user, can write a new
// record into it. An empty file is no record: only root can remove the file,
// so everyone else clears it by emptying it. Every directory on the way,
// from /run/user/kestrix down, is opened relative to the one above and
// never through a link: root takes over one of someone else's, anyone else
// uses none that others than root may change.
#pragma once

#include <sys/types.h>

#include <filesystem>

#include "logininfo/LastLoginInfo.h"

namespace Kestrix {

std::filesystem::path loginInfoPath(uid_t uid);

// A non-empty file, or anything else that stands at the path (a link, a
// directory: reading it fails).
bool loginInfoExists(uid_t uid);

// As root: makes /run/user/kestrix and the user's directory root's with mode
// 0755, creating them when missing and taking over one that someone else
// owns; whatever else stands at their paths (a link, a file) is removed,
// never followed. The system's directories above must be root's alone, or
// it throws. Does nothing for anyone else.
void ensureLoginInfoDir(uid_t uid);

// Leaves no record. As root: an empty file of the user's in place of
// whatever was at the path, a directory tree or a link included (never
// followed). Otherwise the user's own file is emptied, when there is one.
void removeLoginInfo(uid_t uid);

// As root: replaces whatever is at the path with a new file of the user's
// and the user's primary group, mode 0644, in one rename. Otherwise the
// content goes into the user's existing file, which a link, another owner
// or a second name make fail; false, with nothing written, when there is
// no file (only root can make one, and a session whose logon did not run
// the module as root has none).
bool writeLoginInfo(const LastLoginInfo& info, uid_t uid);

// Through trusted directories only; the file must be the user's or root's.
LastLoginInfo readLoginInfo(uid_t uid);

} // namespace Kestrix
