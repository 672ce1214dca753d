// Copying host files into a support archive, which is group-readable and
// leaves the host: Kerberos keytabs and private keys stay behind, and the
// passwords of sssd's configuration are replaced by a fixed mark.
#pragma once

#include <filesystem>
#include <string>

namespace Kestrix {

inline constexpr const char* kMaskedSecret = "<removed>";

// A file or a directory with all it holds; files other than regular ones
// and nested symbolic links to directories are not followed. Parent
// directories of the destination are made.
void copyForSupport(const std::filesystem::path& source, const std::filesystem::path& destination);

// The text with the value of every key ending in "authtok" (sssd's bind
// passwords, as ldap_default_authtok) replaced by the mark.
std::string maskSssdSecrets(const std::string& text);

// Applies maskSssdSecrets to every regular file below the directory.
void maskSssdSecretsBelow(const std::filesystem::path& directory);

} // namespace Kestrix
