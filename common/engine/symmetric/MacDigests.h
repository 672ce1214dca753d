// The GOST MACs as digests: GOST 28147-89 MAC (gost-mac, gost-mac-12) and
// the OMAC of GOST R 34.13-2015 (magma-mac, kuznyechik-mac, with TLSTREE
// re-keying), keyed through the digest's set-key control.
#pragma once

#include <openssl/evp.h>

namespace vdengine {

// The digest of a MAC NID with its sizes; null on failure.
EVP_MD* vd_eng_new_mac_digest(int nid, int resultSize, int blockSize);

} // namespace vdengine
