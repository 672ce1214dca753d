// A file that only root can change, opened so that what was checked is what
// is used: the file and every directory on the way to it, through every
// symbolic link, are root's own and writable by nobody else.
#pragma once

#include <string>

#include "utils/FileDescriptor.h"

namespace Utils {

// The file at the absolute path as an O_PATH descriptor (close-on-exec),
// for fexecve or fstat. Each directory from "/" down and the file itself
// must be owned by root without group or other write; a symbolic link is
// followed from the checked directory that holds it and its target checked
// the same way; the file must be a regular one. Throws std::runtime_error
// with a text that names the path and what is wrong with it.
FileDescriptor openRootOwnedFile(const std::string& path);

} // namespace Utils
