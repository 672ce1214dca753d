// Creating, reading, changing, finding and destroying objects.
#include <cstring>
#include <numeric>

#include "testtoken/module/FunctionSupport.h"
#include "testtoken/module/Functions.h"
#include "testtoken/module/ObjectAccess.h"
#include "testtoken/module/ObjectRules.h"

namespace TestToken::Functions {

// Defaults are filled in before the permission check, because whether the object is private or on
// the token may come from a default.
CK_RV createObject(CK_SESSION_HANDLE handle, CK_ATTRIBUTE_PTR attributes, CK_ULONG count,
                   CK_OBJECT_HANDLE_PTR object)
{
    auto [lock, module] = lockInitialized();
    const Session& session = module.session(handle);
    Slot& slot = module.slotOf(session);
    // Checked before anything is stored, so no object is created whose handle could not be handed
    // back.
    require(object != nullptr, CKR_ARGUMENTS_BAD);
    AttributeValues values = templateValues(attributes, count);
    completeCreatedObject(values);
    requireWritable(session, slot, values);
    if (isTokenObject(values)) {
        // The token state assigns the handle of a token object; a session object takes its handle
        // from the module's own counter.
        slot.token->modify([&](TokenState& token) { *object = token.addObject(std::move(values)); });
    } else {
        *object = module.newSessionObjectHandle();
        // The session handle is recorded as owner, and closeSession() uses it to remove the
        // object.
        slot.sessionObjects.push_back({handle, {*object, std::move(values), {}}});
    }
    return CKR_OK;
}

// An object the session cannot see is reported as an invalid handle before its attributes are
// considered.
CK_RV destroyObject(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE object)
{
    auto [lock, module] = lockInitialized();
    const Session& session = module.session(handle);
    Slot& slot = module.slotOf(session);
    const ObjectRef ref = visibleObject(slot, object);
    // A missing CKA_DESTROYABLE counts as true; hardware features are refused whatever it says.
    require(objectClass(ref.object.attributes) != CKO_HW_FEATURE
                && Attr::readBool(ref.object.attributes, CKA_DESTROYABLE).value_or(true),
            CKR_ACTION_PROHIBITED);
    requireWritable(session, slot, ref.object.attributes);
    if (ref.onToken) {
        slot.token->modify([&](TokenState& token) {
            const auto before = token.objects.size();
            std::erase_if(token.objects, [object](const StoredObject& o) { return o.handle == object; });
            // The lookup above worked on a copy. If the object is no longer in the state being
            // changed, the size stays the same and the call fails rather than reporting success.
            require(token.objects.size() != before, CKR_OBJECT_HANDLE_INVALID);
        });
    } else {
        std::erase_if(slot.sessionObjects, [object](const SessionObject& o) { return o.object.handle == object; });
    }
    return CKR_OK;
}

// The size is the sum of the value lengths alone: a five-byte label and a one-byte flag make 6.
CK_RV getObjectSize(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE object, CK_ULONG_PTR size)
{
    auto [lock, module] = lockInitialized();
    Slot& slot = module.slotOf(module.session(handle));
    const ObjectRef ref = visibleObject(slot, object);
    require(size != nullptr, CKR_ARGUMENTS_BAD);
    *size = std::accumulate(ref.object.attributes.begin(), ref.object.attributes.end(), CK_ULONG{0},
                            [](CK_ULONG sum, const auto& entry) { return sum + entry.second.size(); });
    return CKR_OK;
}

// One refused attribute does not stop the rest. For a sensitive, a missing and a readable
// attribute in that order, the first two get CK_UNAVAILABLE_INFORMATION as length, the third is
// filled in, and the call returns CKR_ATTRIBUTE_SENSITIVE.
CK_RV getAttributeValue(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR attributes,
                        CK_ULONG count)
{
    auto [lock, module] = lockInitialized();
    Slot& slot = module.slotOf(module.session(handle));
    const ObjectRef ref = visibleObject(slot, object);
    require(attributes != nullptr || count == 0, CKR_ARGUMENTS_BAD);
    CK_RV rv = CKR_OK;
    const auto refuse = [&rv](CK_ATTRIBUTE& attribute, CK_RV why) {
        attribute.ulValueLen = CK_UNAVAILABLE_INFORMATION;
        // Keeps the first reason; later refusals only mark their own attribute.
        if (rv == CKR_OK)
            rv = why;
    };
    for (CK_ULONG i = 0; i < count; ++i) {
        CK_ATTRIBUTE& attribute = attributes[i];
        const Bytes* value = Attr::find(ref.object.attributes, attribute.type);
        // Comes before the test for a missing value, so a withheld attribute is called sensitive
        // whether or not it is stored.
        if (isSensitiveAttribute(ref.object.attributes, attribute.type))
            refuse(attribute, CKR_ATTRIBUTE_SENSITIVE);
        else if (!value)
            refuse(attribute, CKR_ATTRIBUTE_TYPE_INVALID);
        else if (!attribute.pValue)
            attribute.ulValueLen = value->size();
        else if (attribute.ulValueLen < value->size())
            refuse(attribute, CKR_BUFFER_TOO_SMALL);
        else {
            // An empty value has no storage to copy from.
            if (!value->empty())
                std::memcpy(attribute.pValue, value->data(), value->size());
            // Tells the caller the real length: a 64-byte buffer that receives 32 bytes comes back
            // with 32.
            attribute.ulValueLen = value->size();
        }
    }
    return rv;
}

CK_RV setAttributeValue(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR attributes,
                        CK_ULONG count)
{
    auto [lock, module] = lockInitialized();
    const Session& session = module.session(handle);
    Slot& slot = module.slotOf(session);
    const ObjectRef ref = visibleObject(slot, object);
    const AttributeValues changes = templateValues(attributes, count);
    requireWritable(session, slot, ref.object.attributes);
    // Every change is checked before the first is applied, so one refused attribute leaves the
    // whole object untouched.
    for (const auto& [type, value] : changes)
        if (const CK_RV why = checkAttributeChange(ref.object.attributes, type, value); why != CKR_OK)
            fail(why);
    // The visible object is only a copy, so the changes go to the stored one, looked up again by
    // handle.
    const auto apply = [&changes](StoredObject& target) {
        for (const auto& [type, value] : changes)
            target.attributes[type] = value;
    };
    if (ref.onToken)
        slot.token->modify([&](TokenState& token) { apply(tokenObject(token, object)); });
    else
        apply(sessionObject(slot, object));
    return CKR_OK;
}

// The search runs completely here and keeps only handles. Objects created afterwards do not turn
// up in findObjects(), and handles of objects destroyed meanwhile still do.
CK_RV findObjectsInit(CK_SESSION_HANDLE handle, CK_ATTRIBUTE_PTR attributes, CK_ULONG count)
{
    auto [lock, module] = lockInitialized();
    Session& session = module.session(handle);
    Slot& slot = module.slotOf(session);
    // A search stays active until findObjectsFinal(), even after all its handles have been
    // returned.
    require(!session.find, CKR_OPERATION_ACTIVE);
    const AttributeValues searchTemplate = templateValues(attributes, count);
    FindOperation find;
    for (const ObjectRef& ref : visibleObjects(slot))
        if (matchesTemplate(ref.object.attributes, searchTemplate))
            find.handles.push_back(ref.object.handle);
    session.find = std::move(find);
    return CKR_OK;
}

CK_RV findObjects(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE_PTR objects, CK_ULONG maxCount, CK_ULONG_PTR count)
{
    auto [lock, module] = lockInitialized();
    Session& session = module.session(handle);
    require(session.find.has_value(), CKR_OPERATION_NOT_INITIALIZED);
    require(count != nullptr && (objects != nullptr || maxCount == 0), CKR_ARGUMENTS_BAD);
    FindOperation& find = *session.find;
    CK_ULONG returned = 0;
    // Continues where the last call stopped: five handles fetched two at a time come as 2, 2, 1
    // and then 0, which tells the caller that the search is exhausted.
    while (returned < maxCount && find.next < find.handles.size())
        objects[returned++] = find.handles[find.next++];
    *count = returned;
    return CKR_OK;
}

// Dropping the search lets the session start another one.
CK_RV findObjectsFinal(CK_SESSION_HANDLE handle)
{
    auto [lock, module] = lockInitialized();
    Session& session = module.session(handle);
    require(session.find.has_value(), CKR_OPERATION_NOT_INITIALIZED);
    session.find.reset();
    return CKR_OK;
}

} // namespace TestToken::Functions
