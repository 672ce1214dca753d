// Which vendor library and which of its tokens the module shows.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pkcs11/Pkcs11.h"
#include "pkcs11/Slot.h"

namespace Kestrix::Wrapper {

using Library = std::shared_ptr<vondrel::pkcs11::Pkcs11>;

struct LibraryChoice {
    Library library;
    // Empty: the library is shown with all its slots.
    std::shared_ptr<vondrel::pkcs11::Slot> slot;
};

// The first slot of the library holding the token with this identifier,
// or empty. Errors of the token library propagate.
std::shared_ptr<vondrel::pkcs11::Slot> findSlotByTokenId(vondrel::pkcs11::Pkcs11& library, const std::string& tokenId);

// The only token of a supported kind when there is exactly one, else the
// token named by the current-token file, else the first library with any
// token, else the first library. `libraries` is not empty. Errors of the
// token library while the kinds are read propagate: a token that cannot be
// asked might be the one the logon needs.
LibraryChoice chooseLibrary(const std::vector<Library>& libraries, const char* currentTokenPath);

} // namespace Kestrix::Wrapper
