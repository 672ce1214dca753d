// Four independent Kuznyechik blocks at once under a masked key, for the
// modes whose blocks do not depend on each other; the same results as four
// single-block calls.
#pragma once

#include "kuznyechik.h"

namespace vdgost::kuznyechik {

inline constexpr size_t kLanes = 4;

// kLanes blocks from in to out; in may equal out.
void encryptMasked4(const MaskedKey* key, const uint8_t* in, uint8_t* out);
void decryptMasked4(const MaskedKey* key, const uint8_t* in, uint8_t* out);
// The same under a plain key, for the generator's counter blocks.
void encryptPlain4(const PlainKey* key, const uint8_t* in, uint8_t* out);

} // namespace vdgost::kuznyechik
