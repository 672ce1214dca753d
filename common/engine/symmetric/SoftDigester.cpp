#include "symmetric/Digester.h"

#include "base/CryptHandle.h"
#include "keys/KeyObject.h"
#include "base/XtengErrors.h"
#include "vd_crypt_digest.h"

#include <openssl/obj_mac.h>

namespace vdengine {

int vd_eng_digest_type(int nid)
{
    switch (nid) {
    case NID_id_GostR3411_94: return VD_CRYPT_GOSTR3411_94_CRYPTOPRO;
    case NID_id_GostR3411_2012_512: return VD_CRYPT_STREEBOG_512;
    default: return VD_CRYPT_STREEBOG_256;
    }
}

int Digester::addSession(vd_eng_p11_sess_st*)
{
    return vd_eng_function_not_permitted();
}

SoftDigester::~SoftDigester()
{
    vd_crypt_digest_free(ctx_);
}

SoftDigester* SoftDigester::create(int nid)
{
    vd_crypt_ctx* handle = vd_eng_get0_crypt();
    if (handle == nullptr)
        return nullptr;
    vd_crypt_digest_ctx* ctx = nullptr;
    int status = vd_crypt_digest_new(handle, vd_eng_digest_type(nid), &ctx);
    if (status == VD_CRYPT_OK)
        status = vd_crypt_digest_init(ctx);
    if (status != VD_CRYPT_OK) {
        vd_crypt_digest_free(ctx);
        XTENG_RAISE_STATUS(status);
        return nullptr;
    }
    auto* digester = new SoftDigester(ctx);
    if (digester == nullptr) {
        vd_crypt_digest_free(ctx);
        XTENG_RAISE(ERR_R_MALLOC_FAILURE);
    }
    return digester;
}

Digester* SoftDigester::duplicate() const
{
    vd_crypt_digest_ctx* copy = nullptr;
    const int status = vd_crypt_digest_dup(ctx_, &copy);
    if (status != VD_CRYPT_OK) {
        XTENG_RAISE_STATUS(status);
        return nullptr;
    }
    auto* digester = new SoftDigester(copy);
    if (digester == nullptr) {
        vd_crypt_digest_free(copy);
        XTENG_RAISE(ERR_R_MALLOC_FAILURE);
    }
    return digester;
}

int SoftDigester::update(const void* data, size_t length)
{
    vd_crypt_digest_update(ctx_, data, length);
    return 1;
}

int SoftDigester::final(unsigned char* output, size_t outputSize)
{
    size_t length = outputSize;
    const int status = vd_crypt_digest_final(ctx_, output, &length);
    if (status != VD_CRYPT_OK) {
        XTENG_RAISE_STATUS(status);
        return 0;
    }
    return 1;
}

} // namespace vdengine
