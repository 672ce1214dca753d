/*
 * Computes GOST digests in the crypto library. A digester exists only with a started context:
 * create picks the type by NID and initialises it, so update can follow at once and final writes
 * the result. The digester owns its context, and duplicate gives the copy one of its own.
 */
#include "symmetric/Digester.h"

#include "base/CryptHandle.h"
#include "base/MakeNothrow.h"
#include "keys/KeyObject.h"
#include "base/XtengErrors.h"
#include "vd_crypt_digest.h"

#include <openssl/obj_mac.h>

namespace vdengine {

// Every NID not named here gets Streebog-256; nothing is reported for an unknown one.
int vd_eng_digest_type(int nid)
{
    switch (nid) {
    case NID_id_GostR3411_94: return VD_CRYPT_GOSTR3411_94_CRYPTOPRO;
    case NID_id_GostR3411_2012_512: return VD_CRYPT_STREEBOG_512;
    default: return VD_CRYPT_STREEBOG_256;
    }
}

// The default for digesters that do not hash on a token; TokenDigester overrides it.
int Digester::addSession(vd_eng_p11_sess_st*)
{
    return vd_eng_function_not_permitted();
}

std::unique_ptr<SoftDigester> SoftDigester::create(int nid)
{
    vd_crypt_ctx* handle = vd_eng_get0_crypt();
    if (handle == nullptr)
        return nullptr;
    DigestCtxPtr ctx = vd_eng_new_digest_ctx(handle, vd_eng_digest_type(nid));
    if (ctx == nullptr)
        return nullptr;
    const int status = vd_crypt_digest_init(ctx.get());
    if (status != VD_CRYPT_OK) {
        XTENG_RAISE_STATUS(status);
        return nullptr;
    }
    return makeNothrow<SoftDigester>(std::move(ctx));
}

std::unique_ptr<Digester> SoftDigester::duplicate() const
{
    // No init follows here, since it would start the copied computation afresh.
    DigestCtxPtr copy = vd_eng_dup_digest_ctx(ctx_.get());
    if (copy == nullptr)
        return nullptr;
    return makeNothrow<SoftDigester>(std::move(copy));
}

int SoftDigester::update(const void* data, size_t length)
{
    vd_crypt_digest_update(ctx_.get(), data, length);
    return 1;
}

int SoftDigester::final(unsigned char* output, size_t outputSize)
{
    size_t length = outputSize;
    const int status = vd_crypt_digest_final(ctx_.get(), output, &length);
    if (status != VD_CRYPT_OK) {
        XTENG_RAISE_STATUS(status);
        return 0;
    }
    return 1;
}

} // namespace vdengine
