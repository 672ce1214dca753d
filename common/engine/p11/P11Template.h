// A growable CK_ATTRIBUTE array that owns its values: one pool holds every
// value, each padded to a multiple of 8 bytes, and the array's value
// pointers point into it.
#pragma once

#include "base/GrowableArray.h"
#include "base/OsslPtr.h"

#include <p11-kit/pkcs11.h>

#include <cstddef>
#include <memory>

namespace vdengine {

class P11Template : public EngineAllocated {
public:
    P11Template() = default;
    P11Template(const P11Template&) = delete;
    P11Template& operator=(const P11Template&) = delete;

    // A deep copy (its pointers into its own pool), or null on exhaustion.
    static std::unique_ptr<P11Template> copy(const P11Template& other);

    CK_ATTRIBUTE_PTR attributes() { return attributes_.data(); }
    const CK_ATTRIBUTE* attributes() const { return attributes_.data(); }
    CK_ULONG count() const { return static_cast<CK_ULONG>(attributes_.size()); }
    size_t poolSize() const { return pool_.size(); }
    const unsigned char* pool() const { return pool_.data(); }

    // A CK_ULONG value, stored as its 8 bytes. 1/0.
    int addUlong(CK_ATTRIBUTE_TYPE type, CK_ULONG value);
    // A copy of the bytes. 1/0; on failure the template is as it was.
    int add(CK_ATTRIBUTE_TYPE type, const void* bytes, size_t length);

private:
    using Pool = GrowableArray<unsigned char, ArrayMemory::wiped>; // templates may carry key values

    int growPool(size_t size);

    Pool pool_;
    GrowableArray<CK_ATTRIBUTE> attributes_;
};

} // namespace vdengine
