// The identifier of the running logon's token, which the PAM module leaves
// in a file of root's own directory.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Kestrix::Wrapper {

// The file's content with white space trimmed at both ends, or nothing when
// the file cannot be trusted: anything but a regular file owned by root and
// writable by nobody else, directly in a directory of the same kind, is as
// good as missing, since whoever could plant it would steer the choice of
// token. Neither the file nor its directory is reached through a link.
std::optional<std::string> readCurrentTokenId(const char* path);

// The text with blanks, tabs, line and form feeds and carriage returns
// removed at both ends.
std::string trimWhiteSpace(std::string_view text);

} // namespace Kestrix::Wrapper
