#include "TokenSearch.h"

#include <memory>
#include <vector>

#include "pkcs11/Slot.h"
#include "pkcs11/Token.h"

namespace Kestrix {

namespace {

bool holdsToken(vondrel::pkcs11::Slot& slot, const std::string& tokenId)
{
    // From the map alone, a token put in just before an unlock would be missed.
    readSlotAfresh(slot);
    const std::shared_ptr<vondrel::pkcs11::Token> token = slot.getToken();
    return token && token->getId() == tokenId;
}

} // namespace

void readSlotAfresh(vondrel::pkcs11::Slot& slot)
{
    CK_SLOT_INFO info{};
    slot.getFunctionLists().getSlotInfo(slot.getId(), &info);
    slot.update(info);
}

std::optional<CK_SLOT_ID> slotHoldingToken(vondrel::pkcs11::Pkcs11& library, const std::string& tokenId)
{
    if (tokenId.empty()) {
        return std::nullopt;
    }
    std::vector<std::shared_ptr<vondrel::pkcs11::Slot>> known;
    try {
        known = library.getSlotList(false);
    } catch (...) {
        return std::nullopt;
    }
    for (const auto& slot : known) {
        try {
            if (holdsToken(*slot, tokenId)) {
                return slot->getId();
            }
        } catch (...) {
            // A slot or token that went away or cannot be read is not the one.
        }
    }
    return std::nullopt;
}

} // namespace Kestrix
