// What the GOST benchmarks share: libgcrypt started once, and one library
// handle for the whole run.
#pragma once

#include "vd_crypt.h"

#include <gcrypt.h>

#include <cstdlib>

namespace benchsupport {

inline void startGcrypt()
{
    static const bool started = [] {
        gcry_check_version(nullptr);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    (void)started;
}

// A handle drawing from `random`; a benchmark cannot run without one.
inline vd_crypt_ctx* newHandle(vd_crypt_rng_fn random)
{
    vd_crypt_callbacks callbacks{random, nullptr, nullptr, nullptr};
    vd_crypt_ctx* created = nullptr;
    if (vd_crypt_new(&callbacks, &created) != VD_CRYPT_OK)
        std::abort();
    return created;
}

} // namespace benchsupport
