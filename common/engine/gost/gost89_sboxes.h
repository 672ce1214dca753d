// The published S-box sets of GOST 28147-89 and Magma.
#pragma once

#include <cstdint>

namespace vdgost::gost89 {

// Eight rows of sixteen 4-bit entries: row 0 substitutes bits 28..31 (K8 in
// RFC 4357's naming) down to row 7 for bits 0..3 (K1).
struct SboxSet {
    uint8_t rows[8][16];
};

extern const SboxSet kSboxTc26Z;          // id-tc26-gost-28147-param-Z, also Magma's
extern const SboxSet kSboxCryptoProA;     // id-Gost28147-89-CryptoPro-A-ParamSet
extern const SboxSet kSboxCryptoProB;
extern const SboxSet kSboxCryptoProC;
extern const SboxSet kSboxCryptoProD;
extern const SboxSet kSboxHashTest;       // id-GostR3411-94-TestParamSet
extern const SboxSet kSboxHashCryptoPro;  // id-GostR3411-94-CryptoProParamSet

} // namespace vdgost::gost89
