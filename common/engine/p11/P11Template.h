// A growable CK_ATTRIBUTE array that owns its values: one pool holds every
// value, each padded to a multiple of 8 bytes, and the array's value
// pointers point into it.
#pragma once

#include "base/OsslPtr.h"

#include <p11-kit/pkcs11.h>

#include <cstddef>

namespace vdengine {

class P11Template : public EngineAllocated {
public:
    P11Template() = default;
    ~P11Template();
    P11Template(const P11Template&) = delete;
    P11Template& operator=(const P11Template&) = delete;

    // A deep copy (its pointers into its own pool), or null on exhaustion.
    static P11Template* copy(const P11Template& other);

    CK_ATTRIBUTE_PTR attributes() const { return attributes_; }
    CK_ULONG count() const { return count_; }
    size_t poolSize() const { return poolSize_; }
    const unsigned char* pool() const { return pool_; }

    // A CK_ULONG value, stored as its 8 bytes. 1/0.
    int addUlong(CK_ATTRIBUTE_TYPE type, CK_ULONG value);
    // A copy of the bytes. 1/0; on failure the template is as it was.
    int add(CK_ATTRIBUTE_TYPE type, const void* bytes, size_t length);

private:
    unsigned char* pool_ = nullptr;
    size_t poolSize_ = 0;
    CK_ATTRIBUTE_PTR attributes_ = nullptr;
    CK_ULONG count_ = 0;
};

} // namespace vdengine
