// The engine's ciphers, one row each: sizes, EVP mode, padding, version
// gate, the crypter family that runs it and the library mode it uses.
#pragma once

#include <openssl/evp.h>

#include <array>
#include <cstddef>

namespace vdengine {

enum class CrypterFamily { gost89, gost3412, gost3412Omac };

struct CipherRow {
    int nid;
    int evpMode;
    int blockSize;
    int ivLength;
    bool padding;
    unsigned long gate;
    CrypterFamily family;
    int libraryMode;
};

struct CipherAlias {
    const char* alias;
    const char* name;
};

extern const std::array<CipherRow, 19> kCipherTable;
extern const std::array<CipherAlias, 5> kCipherAliases;

constexpr int kCipherKeyLength = 32;

// The row of a cipher NID, or null.
const CipherRow* vd_eng_cipher_row(int nid);

// The EVP flags of a row.
unsigned long vd_eng_cipher_flags(const CipherRow& row);

} // namespace vdengine
