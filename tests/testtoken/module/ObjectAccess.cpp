/*
 * Filters a slot's token and session objects by login state and finds single ones by handle.
 * Reading goes through copies from visibleObjects(), while sessionObject() and tokenObject()
 * return references into the live state for changing it. Those two check neither visibility nor
 * permission, so callers run visibleObject() and requireWritable() first.
 */
#include "testtoken/module/ObjectAccess.h"

#include <algorithm>

#include "testtoken/module/Failure.h"
#include "testtoken/module/ObjectRules.h"

namespace TestToken {

// Needs a slot with a token, whose store is read unchecked. A security officer's login does not
// reveal private objects; only the user's does.
std::vector<ObjectRef> visibleObjects(Slot& slot)
{
    const bool userLoggedIn = slot.login == Login::user;
    std::vector<ObjectRef> visible;
    for (const StoredObject& object : slot.token->read().objects)
        if (userLoggedIn || !isPrivateObject(object.attributes))
            visible.push_back({object, true});
    for (const SessionObject& entry : slot.sessionObjects)
        if (userLoggedIn || !isPrivateObject(entry.object.attributes))
            visible.push_back({entry.object, false});
    return visible;
}

ObjectRef visibleObject(Slot& slot, CK_OBJECT_HANDLE handle, CK_RV invalidHandle)
{
    for (ObjectRef& ref : visibleObjects(slot))
        if (ref.object.handle == handle)
            return std::move(ref);
    // A hidden private object fails exactly like a handle that does not exist, so the answer does
    // not disclose it.
    fail(invalidHandle);
}

// Session objects skip the read-write and write-protection checks, but private ones still need the
// user's login.
void requireWritable(const Session& session, Slot& slot, const AttributeValues& object)
{
    if (isTokenObject(object)) {
        require(session.readWrite(), CKR_SESSION_READ_ONLY);
        require(!slot.token->read().writeProtected, CKR_TOKEN_WRITE_PROTECTED);
    }
    if (isPrivateObject(object))
        require(slot.login == Login::user, CKR_USER_NOT_LOGGED_IN);
}

StoredObject& sessionObject(Slot& slot, CK_OBJECT_HANDLE handle)
{
    auto found = std::find_if(slot.sessionObjects.begin(), slot.sessionObjects.end(),
                              [handle](const SessionObject& entry) { return entry.object.handle == handle; });
    require(found != slot.sessionObjects.end(), CKR_OBJECT_HANDLE_INVALID);
    return found->object;
}

StoredObject& tokenObject(TokenState& token, CK_OBJECT_HANDLE handle)
{
    auto found = std::find_if(token.objects.begin(), token.objects.end(),
                              [handle](const StoredObject& object) { return object.handle == handle; });
    require(found != token.objects.end(), CKR_OBJECT_HANDLE_INVALID);
    return *found;
}

} // namespace TestToken
