// Kuznyechik written straight from GOST R 34.12-2015, byte by byte and with
// no tables beyond pi: the independent model the table-driven code and the
// generator are checked against.
#pragma once

#include <array>
#include <cstdint>

namespace gosttest::reference {

using Block = std::array<uint8_t, 16>;

uint8_t multiply(uint8_t a, uint8_t b); // GF(2^8) modulo x^8 + x^7 + x^6 + x + 1
Block substitute(const Block& a);
Block stepR(const Block& a);
Block linear(const Block& a);

class Kuznyechik {
public:
    explicit Kuznyechik(const uint8_t key[32]);
    Block encrypt(const Block& in) const;
    const std::array<Block, 10>& roundKeys() const { return keys_; }

private:
    std::array<Block, 10> keys_{};
};

} // namespace gosttest::reference
