// Which objects a session sees and may change: private objects only while the
// user is logged in, token objects changed only in read-write sessions.
#pragma once

#include <optional>
#include <vector>

#include "testtoken/module/Module.h"

namespace TestToken {

// A copy: the token state may be read afresh (and replaced) at any time.
struct ObjectRef {
    StoredObject object;
    bool onToken;
};

std::vector<ObjectRef> visibleObjects(Slot& slot);
// Throws Failure(invalidHandle) when the session does not see the object.
ObjectRef visibleObject(Slot& slot, CK_OBJECT_HANDLE handle, CK_RV invalidHandle = CKR_OBJECT_HANDLE_INVALID);

// Throws Failure when the session may not create, change or destroy an
// object with these attributes.
void requireWritable(const Session& session, Slot& slot, const AttributeValues& object);

// Finds a session object of the slot for changing it.
StoredObject& sessionObject(Slot& slot, CK_OBJECT_HANDLE handle);
// Finds a token object in a state being changed.
StoredObject& tokenObject(TokenState& token, CK_OBJECT_HANDLE handle);

} // namespace TestToken
