// The data of a pkey context of the GOST signature key types.
#pragma once

#include "base/OsslPtr.h"

#include <openssl/evp.h>
#include <openssl/obj_mac.h>

namespace vdengine {

struct GostSignCtxData : EngineAllocated {
    int signParamset = 0;
    const EVP_MD* digest = nullptr;
    SecureBuffer ukm;
    int peerKeyUsed = 0;
    int cipherNid = NID_id_Gost28147_89;
};

// The context's data when its key is a GOST signature key, else null.
GostSignCtxData* vd_eng_gost_sign_ctx_data(EVP_PKEY_CTX* ctx);

// Ciphers whose key transport makes an ephemeral sender key.
inline bool vd_eng_gost_transport_makes_ephemeral(int cipherNid)
{
    return cipherNid == NID_id_Gost28147_89 || cipherNid == NID_kuznyechik_ctr || cipherNid == NID_magma_ctr;
}

} // namespace vdengine
