// One token object reached through a session. It does not own the session
// and is valid only while that session is open.
#pragma once

#include <vector>

#include "pkcs11/AttributeMap.h"
#include "pkcs11/AttributeType.h"
#include "pkcs11/Cryptoki.h"
#include "pkcs11/FunctionLists.h"

namespace vondrel::pkcs11 {

class Object {
public:
    Object(const FunctionLists& functionLists, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE handle) noexcept
        : functionLists_(&functionLists), session_(session), handle_(handle)
    {
    }

    const FunctionLists& getFunctionLists() const noexcept { return *functionLists_; }
    CK_OBJECT_HANDLE getHandle() const noexcept { return handle_; }

    void setAttributeValues(const AttributeMap& values) const;
    // The attributes the token gives; those it reports unavailable
    // (sensitive, unknown to it) are left out of the map.
    AttributeMap getAttributeValues(const std::vector<AttributeType>& types) const;

private:
    const FunctionLists* functionLists_;
    CK_SESSION_HANDLE session_;
    CK_OBJECT_HANDLE handle_;
};

} // namespace vondrel::pkcs11
