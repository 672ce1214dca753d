// The host-wide file that names the token of the certificate logon under
// way, for the PKCS#11 wrapper module that sssd's certificate check loads.
#pragma once

#include <string>

namespace Pam {

// Replaces whatever is at the path by a new file holding the identifier
// alone, in root's directory for it (made 0755 when missing). The file is
// made beside and renamed over, and gets mode 0644 whatever the process's
// umask: the wrapper trusts only a root-owned regular file that group and
// others cannot write, in a directory of the same kind. Throws when the
// directory is not root's own.
void writeCurrentTokenFile(const std::string& tokenId);
// A missing file is no error.
void removeCurrentTokenFile();

} // namespace Pam
