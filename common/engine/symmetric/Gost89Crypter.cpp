/*
 * Supplies what is special to GOST 28147-89 in a crypter: the S-box set, the key meshing and the
 * ASN.1 parameters that carry the IV with the set's OID. The parameter-set NID links the methods:
 * the constructor chooses it, asn1ToParams may replace it, libraryType turns it into the library's
 * cipher type and paramsToAsn1 writes it out. Meshing comes in through control and goes out
 * through modeParams.
 */
#include "symmetric/Gost89Crypter.h"

#include "base/MakeNothrow.h"
#include "base/XtengErrors.h"
#include "vd_crypt_modes.h"

#include <openssl/obj_mac.h>

#include <cstring>

namespace vdengine {

Gost89Crypter::Gost89Crypter(EVP_CIPHER_CTX* ctx, const CipherRow& row)
    : Crypter(ctx, row),
      paramset_(row.nid == NID_gost89_cnt ? NID_id_Gost28147_89_CryptoPro_A_ParamSet : NID_id_tc26_gost_28147_param_Z)
{
}

std::unique_ptr<Crypter> Gost89Crypter::clone(EVP_CIPHER_CTX* destination) const
{
    std::unique_ptr<Gost89Crypter> copy = makeNothrow<Gost89Crypter>(destination, row_);
    if (copy == nullptr)
        return nullptr;
    // The constructor knows only the row's defaults, so settings changed since then must be
    // carried over here; a new field needs a line too.
    copy->meshing_ = meshing_;
    copy->paramset_ = paramset_;
    if (!cloneInto(*copy))
        return nullptr;
    return copy;
}

int Gost89Crypter::libraryType() const
{
    switch (paramset_) {
    case NID_id_Gost28147_89_CryptoPro_A_ParamSet: return VD_CRYPT_GOST89_CRYPTOPRO_A;
    case NID_id_Gost28147_89_CryptoPro_B_ParamSet: return VD_CRYPT_GOST89_CRYPTOPRO_B;
    case NID_id_Gost28147_89_CryptoPro_C_ParamSet: return VD_CRYPT_GOST89_CRYPTOPRO_C;
    case NID_id_Gost28147_89_CryptoPro_D_ParamSet: return VD_CRYPT_GOST89_CRYPTOPRO_D;
    default: return VD_CRYPT_GOST89_Z;
    }
}

void Gost89Crypter::modeParams(vd_crypt_cipher_params& params) const
{
    Crypter::modeParams(params);
    // The initial -1 gives default meshing with section size 0, a control value of 0 gives none,
    // and 1024 gives default meshing with section size 1024.
    params.meshing = meshing_ == 0 ? VD_CRYPT_MESH_NONE : VD_CRYPT_MESH_DEFAULT;
    params.section_size = meshing_ > 0 ? static_cast<uint64_t>(meshing_) : 0;
}

int Gost89Crypter::control(int type, int p1, void*)
{
    if (type != EVP_CTRL_KEY_MESH)
        return -1;
    meshing_ = p1;
    return 1;
}

int Gost89Crypter::paramsToAsn1(ASN1_TYPE* params)
{
    CipherParamsPtr gost(GOST_CIPHER_PARAMS_new());
    if (gost == nullptr || !ASN1_OCTET_STRING_set(gost->iv, currentIv(), static_cast<int>(ivLength()))) {
        XTENG_RAISE(ERR_R_MALLOC_FAILURE);
        return -1;
    }
    // The new structure's own object is released before its pointer is replaced.
    ASN1_OBJECT_free(gost->enc_param_set);
    gost->enc_param_set = OBJ_nid2obj(paramset_);
    if (gost->enc_param_set == nullptr)
        return -1;
    unsigned char* der = nullptr;
    const int length = i2d_GOST_CIPHER_PARAMS(gost.get(), &der);
    return vd_eng_set_sequence(params, der, length);
}

int Gost89Crypter::asn1ToParams(ASN1_TYPE* params)
{
    const ASN1_STRING* sequence = parameterSequence(params);
    if (sequence == nullptr)
        return -1;
    const unsigned char* der = ASN1_STRING_get0_data(sequence);
    CipherParamsPtr gost(d2i_GOST_CIPHER_PARAMS(nullptr, &der, ASN1_STRING_length(sequence)));
    if (gost == nullptr) {
        XTENG_RAISE(ERR_R_PASSED_INVALID_ARGUMENT);
        return -1;
    }
    // The copy below takes exactly ivLength() bytes, so a shorter IV would be read past its end.
    if (static_cast<size_t>(ASN1_STRING_length(gost->iv)) != ivLength()) {
        XTENG_RAISE(xteng::invalid_iv_length);
        return -1;
    }
    const int paramset = OBJ_obj2nid(gost->enc_param_set);
    if (paramset == NID_undef) {
        XTENG_RAISE(xteng::invalid_cipher_param_oid);
        return -1;
    }
    // State changes only after every check, so refused parameters leave the old set and IV in
    // place.
    paramset_ = paramset;
    if (ivLength() != 0)
        std::memcpy(currentIv(), ASN1_STRING_get0_data(gost->iv), ivLength());
    return 1;
}

} // namespace vdengine
