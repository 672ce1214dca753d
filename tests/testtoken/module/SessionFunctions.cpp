// Sessions, logging in and out, and setting PINs.
#include "testtoken/module/FunctionSupport.h"
#include "testtoken/module/Functions.h"
#include "testtoken/module/PinRules.h"

namespace TestToken::Functions {

namespace {

// Returns a reference into the given state, so inside a modify callback changes to it reach the
// copy that gets written.
PinState& pinOf(TokenState& token, CK_USER_TYPE user)
{
    return user == CKU_SO ? token.so : token.user;
}

} // namespace

CK_RV openSession(CK_SLOT_ID id, CK_FLAGS flags, CK_VOID_PTR, CK_NOTIFY, CK_SESSION_HANDLE_PTR session)
{
    auto [lock, module] = lockInitialized();
    require(session != nullptr, CKR_ARGUMENTS_BAD);
    Slot& slot = module.slotWithToken(id);
    require((flags & CKF_SERIAL_SESSION) != 0, CKR_SESSION_PARALLEL_NOT_SUPPORTED);
    const bool readWrite = (flags & CKF_RW_SESSION) != 0;
    // Together with the count check in login this keeps read-only sessions and an SO login from
    // existing side by side on a slot.
    require(readWrite || slot.login != Login::so, CKR_SESSION_READ_WRITE_SO_EXISTS);
    require(!readWrite || !slot.token->read().writeProtected, CKR_TOKEN_WRITE_PROTECTED);
    *session = module.openSession(slot, flags);
    return CKR_OK;
}

CK_RV closeSession(CK_SESSION_HANDLE session)
{
    auto [lock, module] = lockInitialized();
    module.closeSession(session);
    return CKR_OK;
}

CK_RV closeAllSessions(CK_SLOT_ID id)
{
    auto [lock, module] = lockInitialized();
    module.closeAllSessions(module.slot(id));
    return CKR_OK;
}

CK_RV getSessionInfo(CK_SESSION_HANDLE handle, CK_SESSION_INFO_PTR info)
{
    auto [lock, module] = lockInitialized();
    const Session& session = module.session(handle);
    require(info != nullptr, CKR_ARGUMENTS_BAD);
    *info = CK_SESSION_INFO{};
    info->slotID = session.slot;
    // The state is worked out from the slot as well as the session, because the login belongs to
    // the slot and is shared by all its sessions.
    info->state = sessionState(session, module.slotOf(session));
    info->flags = session.flags;
    info->ulDeviceError = 0;
    return CKR_OK;
}

CK_RV login(CK_SESSION_HANDLE handle, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin, CK_ULONG pinLength)
{
    auto [lock, module] = lockInitialized();
    const Session& session = module.session(handle);
    Slot& slot = module.slotOf(session);
    require(user == CKU_USER || user == CKU_SO, CKR_USER_TYPE_INVALID);
    const Login wanted = user == CKU_SO ? Login::so : Login::user;
    // The order picks the error: with the user logged in, a second user login gets the first code
    // and an SO login the second.
    require(slot.login != wanted, CKR_USER_ALREADY_LOGGED_IN);
    require(slot.login == Login::none, CKR_USER_ANOTHER_ALREADY_LOGGED_IN);
    // The counts are equal only when no session is read-only: three sessions, two of them
    // read-write, give 3 and 2, and the SO is refused.
    require(wanted != Login::so || module.sessionCount(slot, false) == module.sessionCount(slot, true),
            CKR_SESSION_READ_ONLY_EXISTS);
    const std::string_view given = pinText(pin, pinLength);

    // The outcome leaves the callback through rv, not as an exception: a throw would make modify
    // drop the change, and the failed attempt just counted would be lost.
    CK_RV rv = CKR_OK;
    slot.token->modify([&](TokenState& token) {
        if (user == CKU_USER && !token.user.initialized)
            rv = CKR_USER_PIN_NOT_INITIALIZED;
        else
            rv = verifyPin(pinOf(token, user), given);
    });
    // Reached only after modify has written the token, so a failed write leaves nobody logged in.
    if (rv == CKR_OK)
        slot.login = wanted;
    return rv;
}

CK_RV logout(CK_SESSION_HANDLE handle)
{
    auto [lock, module] = lockInitialized();
    Slot& slot = module.slotOf(module.session(handle));
    require(slot.login != Login::none, CKR_USER_NOT_LOGGED_IN);
    // Only the login ends; the slot's sessions stay open.
    slot.login = Login::none;
    return CKR_OK;
}

CK_RV initPin(CK_SESSION_HANDLE handle, CK_UTF8CHAR_PTR pin, CK_ULONG pinLength)
{
    auto [lock, module] = lockInitialized();
    const Session& session = module.session(handle);
    Slot& slot = module.slotOf(session);
    require(slot.login == Login::so, CKR_USER_NOT_LOGGED_IN);
    require(session.readWrite(), CKR_SESSION_READ_ONLY);
    const std::string_view newPin = pinText(pin, pinLength);

    CK_RV rv = CKR_OK;
    slot.token->modify([&](TokenState& token) {
        // The new PIN is held against the user's current hash and history, so the SO cannot hand
        // out one the policy's history still covers.
        rv = checkNewPin(token, CKU_USER, newPin);
        if (rv != CKR_OK)
            return;
        // This also zeroes the failed attempts, so a locked user PIN becomes usable again.
        replacePin(token, token.user, newPin);
        token.user.initialized = true;
        // The SO hands out a PIN that its user is asked to change.
        token.user.toBeChanged = true;
    });
    return rv;
}

CK_RV setPin(CK_SESSION_HANDLE handle, CK_UTF8CHAR_PTR oldPin, CK_ULONG oldLength, CK_UTF8CHAR_PTR newPin,
             CK_ULONG newLength)
{
    auto [lock, module] = lockInitialized();
    const Session& session = module.session(handle);
    Slot& slot = module.slotOf(session);
    // No login is asked for: knowing the old PIN is enough, so a session without a login can
    // change the user's PIN.
    require(session.readWrite(), CKR_SESSION_READ_ONLY);
    // The SO's own PIN while the SO is logged in, else the user's.
    const CK_USER_TYPE owner = slot.login == Login::so ? CKU_SO : CKU_USER;
    const std::string_view oldText = pinText(oldPin, oldLength);
    const std::string_view newText = pinText(newPin, newLength);

    CK_RV rv = CKR_OK;
    slot.token->modify([&](TokenState& token) {
        PinState& pin = pinOf(token, owner);
        if (owner == CKU_USER && !token.user.initialized) {
            rv = CKR_USER_PIN_NOT_INITIALIZED;
            return;
        }
        // A wrong old PIN uses up an attempt just as at login, and a correct one resets the count
        // even if the new PIN is then refused.
        rv = verifyPin(pin, oldText);
        if (rv == CKR_OK)
            rv = checkNewPin(token, owner, newText);
        if (rv != CKR_OK)
            return;
        replacePin(token, pin, newText);
        // The user's own change clears the request to change the PIN, unless the token is set to
        // keep it; for the SO the flag is simply false.
        pin.toBeChanged = owner == CKU_USER && token.userPinStaysInitial;
    });
    return rv;
}

} // namespace TestToken::Functions
