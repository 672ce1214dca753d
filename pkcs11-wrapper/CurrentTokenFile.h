// The identifier of the running logon's token, which the PAM module leaves
// in a file of the world-writable /tmp.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Kestrix::Wrapper {

// The file's content with white space trimmed at both ends, or nothing when
// the file cannot be trusted: anything but a regular file owned by root and
// writable by nobody else is as good as missing, since any local user can
// plant a file there to steer the choice of token. A link is not followed.
std::optional<std::string> readCurrentTokenId(const char* path);

// The text with blanks, tabs, line and form feeds and carriage returns
// removed at both ends.
std::string trimWhiteSpace(std::string_view text);

} // namespace Kestrix::Wrapper
