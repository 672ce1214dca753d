/*
 * Shared checks that turn raw PKCS #11 arguments into values the functions can work with, or fail
 * with a CK_RV. lockInitialized supplies the locked module.
 */
#include "testtoken/module/FunctionSupport.h"

namespace TestToken {

LockedModule lockInitialized()
{
    Module& module = Module::instance();
    // Locked before the check, so the module cannot change between the check and the caller's
    // work.
    LockedModule locked{module.lock(), module};
    module.requireInitialized();
    return locked;
}

CK_STATE sessionState(const Session& session, const Slot& slot)
{
    // The login belongs to the slot, so its sessions share it; only read-only or read-write
    // differs.
    switch (slot.login) {
    case Login::user: return session.readWrite() ? CKS_RW_USER_FUNCTIONS : CKS_RO_USER_FUNCTIONS;
    case Login::so: return CKS_RW_SO_FUNCTIONS;
    case Login::none: break;
    }
    return session.readWrite() ? CKS_RW_PUBLIC_SESSION : CKS_RO_PUBLIC_SESSION;
}

std::string_view pinText(CK_UTF8CHAR_PTR pin, CK_ULONG length)
{
    require(pin != nullptr || length == 0, CKR_ARGUMENTS_BAD);
    return length == 0 ? std::string_view() : std::string_view(reinterpret_cast<const char*>(pin), length);
}

AttributeValues templateValues(CK_ATTRIBUTE_PTR attributes, CK_ULONG count)
{
    require(attributes != nullptr || count == 0, CKR_ARGUMENTS_BAD);
    for (CK_ULONG i = 0; i < count; ++i)
        require(attributes[i].pValue != nullptr || attributes[i].ulValueLen == 0, CKR_ARGUMENTS_BAD);
    return Attr::fromTemplate(attributes, count);
}

const MechanismTraits& tokenMechanism(Slot& slot, const CK_MECHANISM* mechanism, MechanismRole role)
{
    require(mechanism != nullptr, CKR_ARGUMENTS_BAD);
    const MechanismTraits* traits = findMechanism(mechanism->mechanism);
    // The order matters: traits is null for an unknown mechanism and must be tested before it is
    // used.
    require(traits && traits->role == role && tokenHasMechanism(slot.token->read(), traits->type),
            CKR_MECHANISM_INVALID);
    return *traits;
}

} // namespace TestToken
