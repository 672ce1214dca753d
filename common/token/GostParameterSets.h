// The GOST parameter sets of the key pairs the suite generates, as the DER
// object identifiers that CKA_GOSTR3410_PARAMS and CKA_GOSTR3411_PARAMS hold.
#pragma once

#include <cstdint>
#include <vector>

namespace Kestrix::details {

// 1.2.643.2.2.35.1, CryptoPro parameter set A.
const std::vector<std::uint8_t>& gostKeyParams256();
// 1.2.643.7.1.1.2.2, GOST R 34.11-2012 with 256 bits.
const std::vector<std::uint8_t>& gostDigestParams256();
// 1.2.643.7.1.2.1.2.1, TC 26 512-bit parameter set A.
const std::vector<std::uint8_t>& gostKeyParams512();
// 1.2.643.7.1.1.2.3, GOST R 34.11-2012 with 512 bits.
const std::vector<std::uint8_t>& gostDigestParams512();

} // namespace Kestrix::details
