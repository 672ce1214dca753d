/*
 * Asks the module about a session kept open on a token and turns the first answer that means
 * removal into a single true.
 */
#include "TokenPresenceProbe.h"

#include "pkcs11/Pkcs11Exception.h"

namespace Kestrix {

namespace {

bool meansRemoved(CK_RV rv) noexcept
{
    return rv == CKR_DEVICE_REMOVED || rv == CKR_SESSION_HANDLE_INVALID || rv == CKR_SESSION_CLOSED ||
           rv == CKR_TOKEN_NOT_PRESENT;
}

} // namespace

TokenPresenceProbe::TokenPresenceProbe(std::shared_ptr<vondrel::pkcs11::Pkcs11> library, CK_SLOT_ID slotId)
    : library_(std::move(library)), session_(library_->getFunctionLists(), slotId, 0)
{
}

bool TokenPresenceProbe::takeRemoval() noexcept
{
    if (reported_.load()) {
        return false;
    }
    try {
        session_.getSessionInfo();
        return false;
    } catch (const vondrel::pkcs11::Pkcs11Exception& error) {
        // Other errors leave reported_ unset, so a later call can still report the removal.
        if (!meansRemoved(error.getRv())) {
            return false;
        }
    } catch (...) {
        return false;
    }
    // Two threads may both get past the load above; the exchange lets just one of them return
    // true.
    return !reported_.exchange(true);
}

} // namespace Kestrix
