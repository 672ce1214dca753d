// Key objects: the engine's side of a crypto-library key, carrying the
// key's operations beside OpenSSL's own RSA or EC key structure. The
// families are classes; an object is owned by the key it is attached to
// (through two ex-data entries) and destroyed when that key is finished.
#pragma once

#include "base/OsslPtr.h"

#include <openssl/evp.h>

#include <cstddef>

namespace vdengine {

enum class KeyFamily : int { rsa = 1, ecdsa = 2, gostEc = 3 };

// The base key interface; every operation a family does not provide raises
// function_not_permitted and fails.
class KeyObject : public EngineAllocated {
public:
    KeyObject() = default;
    KeyObject(const KeyObject&) = delete;
    KeyObject& operator=(const KeyObject&) = delete;
    virtual ~KeyObject() = default;

    virtual KeyFamily family() const = 0;
    virtual int keyType() const;
    // Detaches the key from its token objects (token-backed keys only).
    virtual int invalidate();
};

// Raised by the base operations.
int vd_eng_function_not_permitted();

} // namespace vdengine
