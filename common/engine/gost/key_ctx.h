// The GOST R 34.10 key object and what signing, verification and key
// agreement share.
#pragma once

#include "ec_curve.h"
#include "vd_crypt_key.h"

#include <cstdint>

inline constexpr unsigned kVdCryptKeyPrivate = 1;
inline constexpr unsigned kVdCryptKeyPublic = 2;

struct vd_crypt_key_ctx {
    vd_crypt_ctx* handle;
    int algorithm;
    int paramset;
    const vdgost::ec::Curve* curve;
    uint64_t d[vdgost::ec::kMaxLimbs];
    uint64_t x[vdgost::ec::kMaxLimbs];
    uint64_t y[vdgost::ec::kMaxLimbs];
    // Read and written with atomic operations once a key is shared.
    unsigned flags;
    // Guards the lazy computation of the public key.
    uint8_t lock;
};

// A key object on any curve record, also one outside the table.
int vd_crypt_key_new_on_curve(vd_crypt_ctx* handle, const vdgost::ec::Curve* curve, vd_crypt_key_ctx** out);
// Makes sure the public point is there: 0, 1 (no private key) or 8.
int vd_crypt_key_need_public(vd_crypt_key_ctx* key);
