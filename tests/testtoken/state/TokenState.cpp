/*
 * Builds the state of a PIN from its clear text and numbers new objects.
 */
#include "testtoken/state/TokenState.h"

#include "testtoken/state/PinHash.h"

namespace TestToken {

PinState PinState::withPin(const std::string& pin, CK_ULONG maxRetries)
{
    PinState state;
    state.hash = hashPin(pin);
    state.maxRetries = maxRetries;
    return state;
}

CK_OBJECT_HANDLE TokenState::addObject(AttributeValues attributes, Bytes privateKey)
{
    // Taken from a counter and not from the list's size, so removing an object does not free its
    // handle.
    const CK_OBJECT_HANDLE handle = nextHandle++;
    objects.push_back({handle, std::move(attributes), std::move(privateKey)});
    return handle;
}

} // namespace TestToken
