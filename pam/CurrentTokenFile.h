// The host-wide file that names the token of the certificate logon under
// way, for the PKCS#11 wrapper module that sssd's certificate check loads.
#pragma once

#include <string>

namespace Pam {

// Replaces whatever is at the path by a new file holding the identifier
// alone. The file is made new, never through a link found at the path, and
// gets mode 0644 whatever the process's umask: the wrapper trusts only a
// root-owned regular file that group and others cannot write.
void writeCurrentTokenFile(const std::string& tokenId);
// A missing file is no error.
void removeCurrentTokenFile();

} // namespace Pam
