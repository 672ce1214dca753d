// Small pieces every function file uses: the locked module, output of counted
// lists, blank-padded text fields, the session state.
#pragma once

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "testtoken/module/Failure.h"
#include "testtoken/module/Module.h"

namespace TestToken {

// The module, locked, and initialised.
struct LockedModule {
    std::unique_lock<std::mutex> lock;
    Module& module;
};
LockedModule lockInitialized();

// The two-call convention of PKCS #11: a null list asks for the count, a
// short one gets CKR_BUFFER_TOO_SMALL and the count.
template <class T>
CK_RV returnList(const std::vector<T>& items, T* list, CK_ULONG_PTR count)
{
    require(count != nullptr, CKR_ARGUMENTS_BAD);
    const auto needed = static_cast<CK_ULONG>(items.size());
    if (!list) {
        *count = needed;
        return CKR_OK;
    }
    if (*count < needed) {
        *count = needed;
        return CKR_BUFFER_TOO_SMALL;
    }
    std::copy(items.begin(), items.end(), list);
    *count = needed;
    return CKR_OK;
}

// Copies the text into a fixed-size field, padded with blanks, cut if longer.
template <std::size_t N>
void padText(CK_UTF8CHAR (&field)[N], std::string_view text)
{
    std::memset(field, ' ', N);
    std::memcpy(field, text.data(), std::min(N, text.size()));
}

CK_STATE sessionState(const Session& session, const Slot& slot);

// PINs arrive as pointer and length; a null pointer is only fine when empty.
std::string_view pinText(CK_UTF8CHAR_PTR pin, CK_ULONG length);

// The template as attribute values; throws Failure(CKR_ARGUMENTS_BAD) for a
// null array or value with a length.
AttributeValues templateValues(CK_ATTRIBUTE_PTR attributes, CK_ULONG count);

// The mechanism's row when the module knows it in this role and the token
// lists it; throws Failure(CKR_ARGUMENTS_BAD) or (CKR_MECHANISM_INVALID).
const MechanismTraits& tokenMechanism(Slot& slot, const CK_MECHANISM* mechanism, MechanismRole role);

} // namespace TestToken
