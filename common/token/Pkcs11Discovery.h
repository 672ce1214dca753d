// Finding the vendors' PKCS#11 libraries in the suite's library directory.
#pragma once

#include <memory>
#include <vector>

#include "pkcs11/Pkcs11.h"

namespace Kestrix::details {

// Loads every file of the library directory as a PKCS#11 library and keeps
// one initialised library per supported vendor whose version is high
// enough, in no particular order. Each call loads the libraries afresh.
// Throws Pkcs11NotFoundException when there is none; a failure of the file
// system other than a missing path reaches the caller as
// std::filesystem::filesystem_error.
std::vector<std::shared_ptr<vondrel::pkcs11::Pkcs11>> scanPkcs11Directory();

} // namespace Kestrix::details
