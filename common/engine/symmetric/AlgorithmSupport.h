// What the engine's MAC digests and ciphers share: the TLSTREE masks of the
// GOST TLS cipher suites, the reason of an unknown control, wiping derived
// keys and the name-table clean-up of registered algorithms.
#pragma once

#include "vd_crypt_keytree.h"

#include <cstddef>
#include <cstdint>

namespace vdengine {

// An unknown control: a reason code of the library that has no text.
constexpr int kUnknownControlReason = 133;

constexpr size_t kGostKeySize = 32;

// The key-tree constants of RFC 9367, by block cipher.
constexpr vd_crypt_keytree_masks kMagmaTlsTreeMasks{0xFFFFFFC000000000ULL, 0xFFFFFFFFFE000000ULL,
                                                    0xFFFFFFFFFFFFF000ULL};
constexpr vd_crypt_keytree_masks kKuznyechikTlsTreeMasks{0xFFFFFFFF00000000ULL, 0xFFFFFFFFFFF80000ULL,
                                                         0xFFFFFFFFFFFFFFC0ULL};

// A TLS record sequence number: 8 bytes, most significant first.
uint64_t vd_eng_read_be64(const unsigned char* bytes);

// Overwrites key material with random bytes (wiped when the generator fails).
void vd_eng_overwrite_random(unsigned char* bytes, size_t length);

// Removes the long and, when different, the short name of an NID from
// OpenSSL's name table under the type; true when every removal succeeded.
bool vd_eng_remove_names(int nid, int type);

} // namespace vdengine
