// The algorithm of a new key pair on a token.
#pragma once

namespace Kestrix {

// The command-line tool names them "gost256", "gost512" and "rsa".
enum class KeyAlgorithm {
    gost256 = 0,  // GOST R 34.10-2012 with a 256-bit key
    gost512 = 1,  // GOST R 34.10-2012 with a 512-bit key
    rsa = 2,      // RSA with a 2048-bit modulus
};

} // namespace Kestrix
