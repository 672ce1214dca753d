#include "LibraryChoice.h"

#include <optional>

#include "CurrentTokenFile.h"
#include "pkcs11/Pkcs11Exception.h"
#include "pkcs11/Session.h"
#include "pkcs11/Token.h"
#include "pkcs11/TokenKind.h"

namespace Kestrix::Wrapper {

namespace {

using vondrel::pkcs11::TokenKind;

bool chosenAutomatically(TokenKind kind)
{
    return kind == TokenKind::vondrelQuill2 || kind == TokenKind::vondrelQuill3 || kind == TokenKind::jacartaPki;
}

// The only token of a supported kind, or nothing when there is none or
// more than one.
std::optional<LibraryChoice> onlySupportedToken(const std::vector<Library>& libraries)
{
    std::optional<LibraryChoice> found;
    for (const Library& library : libraries) {
        for (const auto& slot : library->getSlotList(true)) {
            const auto token = slot->getToken();
            if (!token) {
                continue;
            }
            vondrel::pkcs11::Session session = token->openSession(CKF_RW_SESSION);
            if (!chosenAutomatically(token->getKind(session))) {
                continue;
            }
            if (found) {
                return std::nullopt;
            }
            found = LibraryChoice{library, slot};
        }
    }
    return found;
}

// The token the current-token file names. Any failure here only means the
// file does not help.
std::optional<LibraryChoice> namedToken(const std::vector<Library>& libraries, const char* currentTokenPath)
{
    try {
        const std::optional<std::string> tokenId = readCurrentTokenId(currentTokenPath);
        if (!tokenId) {
            return std::nullopt;
        }
        for (const Library& library : libraries) {
            if (auto slot = findSlotByTokenId(*library, *tokenId)) {
                return LibraryChoice{library, std::move(slot)};
            }
        }
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace

std::shared_ptr<vondrel::pkcs11::Slot> findSlotByTokenId(vondrel::pkcs11::Pkcs11& library, const std::string& tokenId)
{
    // The library object learns of a removal only when it asks the slot
    // again; without that, a held library would go on showing a token
    // taken out since the last call.
    for (auto& slot : library.getSlotList(false)) {
        CK_SLOT_INFO info{};
        const CK_RV rv = library.getFunctionList()->C_GetSlotInfo(slot->getId(), &info);
        if (rv == CKR_SLOT_ID_INVALID) {
            continue;  // a reader unplugged since: no token there
        }
        if (rv != CKR_OK) {
            throw vondrel::pkcs11::Pkcs11Exception(rv);
        }
        slot->update(info);
        const auto token = slot->getToken();
        if (token && token->getId() == tokenId) {
            return slot;
        }
    }
    return {};
}

LibraryChoice chooseLibrary(const std::vector<Library>& libraries, const char* currentTokenPath)
{
    if (auto choice = onlySupportedToken(libraries)) {
        return std::move(*choice);
    }
    if (auto choice = namedToken(libraries, currentTokenPath)) {
        return std::move(*choice);
    }
    for (const Library& library : libraries) {
        if (!library->getSlotList(true).empty()) {
            return {library, {}};
        }
    }
    return {libraries.front(), {}};
}

} // namespace Kestrix::Wrapper
