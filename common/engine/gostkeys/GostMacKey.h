// The key data of an EVP key of a GOST MAC type, shared by the MAC key
// methods that make it and the MAC digests that take it through their
// set-key control.
#pragma once

#include "base/OsslPtr.h"

#include <openssl/crypto.h>

namespace vdengine {

struct GostMacKey : EngineAllocated {
    static constexpr size_t kSize = 32;

    int paramNid = 0; // 0: the MAC of the digest it is used with
    unsigned char key[kSize] = {};

    ~GostMacKey() { OPENSSL_cleanse(key, sizeof key); }
};

} // namespace vdengine
