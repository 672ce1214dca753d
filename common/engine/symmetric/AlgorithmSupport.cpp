/*
 * Decodes a big-endian number, destroys key bytes and clears an NID's names from OpenSSL's name
 * table; the three functions share no state.
 */
#include "symmetric/AlgorithmSupport.h"

#include <openssl/crypto.h>
#include <openssl/objects.h>
#include <openssl/rand.h>

#include <climits>
#include <cstring>

namespace vdengine {

uint64_t vd_eng_read_be64(const unsigned char* bytes)
{
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = value << 8 | bytes[i];
    return value;
}

void vd_eng_overwrite_random(unsigned char* bytes, size_t length)
{
    if (length > INT_MAX || RAND_bytes(bytes, static_cast<int>(length)) != 1)
        OPENSSL_cleanse(bytes, length);
}

bool vd_eng_remove_names(int nid, int type)
{
    const char* longName = OBJ_nid2ln(nid);
    const char* shortName = OBJ_nid2sn(nid);
    bool removed = longName == nullptr || OBJ_NAME_remove(longName, type);
    // The removal stands left of the && so that it runs even after the long name's failed.
    if (shortName != nullptr && (longName == nullptr || std::strcmp(shortName, longName) != 0))
        removed = OBJ_NAME_remove(shortName, type) && removed;
    return removed;
}

} // namespace vdengine
