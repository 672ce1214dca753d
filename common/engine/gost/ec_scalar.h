// Scalars modulo the subgroup order q, byte strings and the checks that
// every key taken in passes. Constant-time unless said otherwise.
#pragma once

#include "ec_curve.h"
#include "vd_crypt.h"

#include <cstddef>
#include <cstdint>

namespace vdgost::ec {

// Little-endian bytes to limbs; the limbs beyond the bytes are zero.
void limbsFromBytes(uint64_t* r, size_t limbs, const uint8_t* bytes, size_t length);
void bytesFromLimbs(uint8_t* out, size_t length, const uint64_t* a);

// r = x mod q for x of up to twice the curve's limbs.
void reduceModQ(const Curve& curve, uint64_t* r, const uint64_t* x, size_t limbs);
void mulModQ(const Curve& curve, uint64_t* r, const uint64_t* a, const uint64_t* b);
void addModQ(const Curve& curve, uint64_t* r, const uint64_t* a, const uint64_t* b);
// Variable time; false for zero.
bool invertModQ(const Curve& curve, uint64_t* r, const uint64_t* a);

bool isZeroScalar(const Curve& curve, const uint64_t* a);
// -1, 0 or 1 over the curve's limbs. Variable time.
int compareScalars(const Curve& curve, const uint64_t* a, const uint64_t* b);

// On the curve and neither G nor -G.
bool isPublicPoint(const Curve& curve, const uint64_t* x, const uint64_t* y);

// A scalar in [2, q) from the random source, at most 32 draws. Each draw
// takes 8 bytes more than the order has, so that reducing it modulo q
// leaves no measurable bias. VD_CRYPT_RNG_ERROR when the source fails or
// every draw is rejected.
int drawScalar(const Curve& curve, vd_crypt_rng_fn rng, uint64_t* k);

// The digest (coordinate length) as a little-endian number modulo q; 0
// becomes 1.
void digestToScalar(const Curve& curve, const uint8_t* digest, uint64_t* e);

} // namespace vdgost::ec
