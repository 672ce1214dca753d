// The pkey operations of the GOST signature key types: context set-up,
// controls, parameter and key generation; sign, verify, encrypt, decrypt
// and derive go to the key-object dispatchers.
#include "binding/Methods.h"

#include "gostkeys/GostEcKey.h"
#include "base/GostErrors.h"
#include "base/MakeNothrow.h"
#include "gostkeys/GostParamsetTable.h"
#include "gostkeys/GostSignCtx.h"
#include "keys/KeyBinding.h"
#include "keys/PkeyDispatch.h"

#include <openssl/crypto.h>

#include <cstring>
#include <memory>

namespace vdengine {

namespace {

// OpenSSL leaves the numbers from EVP_PKEY_ALG_CTRL upwards to each algorithm, so this one does
// not clash with the generic controls handled beside it.
constexpr int kParamsetControl = EVP_PKEY_ALG_CTRL + 1;

bool isGostKeyType(int keyType)
{
    return vd_eng_is_gost_key_type(keyType);
}

// Gives the context its own data. When the context already has a key, the parameter set is taken
// from the curve name of that key's group; otherwise it stays 0 until the "paramset" control sets
// it, and generation refuses to run before that.
int init(EVP_PKEY_CTX* ctx)
{
    std::unique_ptr<GostSignCtxData> data = makeNothrowQuiet<GostSignCtxData>();
    if (data == nullptr)
        return 0;
    EVP_PKEY* pkey = EVP_PKEY_CTX_get0_pkey(ctx);
    // A pkey can exist without key material, as when only its type is set; there is no group to
    // read then, and that is not an error.
    if (pkey != nullptr && EVP_PKEY_get0(pkey) != nullptr) {
        const EC_KEY* key = vd_eng_pkey_ec_key(pkey);
        const EC_GROUP* group = key != nullptr ? EC_KEY_get0_group(key) : nullptr;
        if (!isGostKeyType(EVP_PKEY_get_base_id(pkey)) || group == nullptr)
            return 0;
        data->signParamset = EC_GROUP_get_curve_name(group);
    }
    EVP_PKEY_CTX_set_data(ctx, data.release()); // the context owns it now
    return 1;
}

GostSignCtxData* dataOf(EVP_PKEY_CTX* ctx)
{
    return static_cast<GostSignCtxData*>(EVP_PKEY_CTX_get_data(ctx));
}

// The destination gets fresh data from init first, and then the source's settings replace what
// init put there, including the set read from the key.
int copy(EVP_PKEY_CTX* destination, const EVP_PKEY_CTX* source)
{
    if (!init(destination))
        return 0;
    const GostSignCtxData* from = dataOf(const_cast<EVP_PKEY_CTX*>(source));
    GostSignCtxData* to = dataOf(destination);
    if (from != nullptr) {
        // The copy owns no UKM: a later UKM control gives it its own.
        to->signParamset = from->signParamset;
        // Only the pointer is copied, so both contexts refer to the same EVP_MD.
        to->digest = from->digest;
        to->peerKeyUsed = from->peerKeyUsed;
        to->cipherNid = from->cipherNid;
    }
    return 1;
}

void cleanup(EVP_PKEY_CTX* ctx)
{
    delete dataOf(ctx);
    // Clearing the pointer keeps a later cleanup or control from reaching the deleted data;
    // control returns 0 when it finds none.
    EVP_PKEY_CTX_set_data(ctx, nullptr);
}

// Each key type accepts exactly one digest: a 512-bit key takes 512-bit Streebog and refuses the
// 256-bit one. An unknown key type fits nothing.
bool digestFits(int keyType, int digestNid)
{
    const GostKeyType* row = vd_eng_gost_key_type(keyType);
    return row != nullptr && row->digest == digestNid;
}

// The transport cipher a cipher NID stands for, or 0.
int transportCipher(int nid)
{
    // Modes and MACs of one block cipher fall together, so NID_magma_kexp15 and NID_magma_mac both
    // give NID_magma_ctr. The nonzero results are the same three NIDs that
    // vd_eng_gost_transport_makes_ephemeral tests for; a new result must be considered there too.
    switch (nid) {
    case NID_id_Gost28147_89:
        return NID_id_Gost28147_89;
    case NID_magma_ctr_acpkm:
    case NID_magma_ctr_acpkm_omac:
    case NID_magma_kexp15:
    case NID_magma_ctr:
    case NID_magma_mac:
        return NID_magma_ctr;
    case NID_kuznyechik_ctr:
    case NID_kuznyechik_mac:
    case NID_kuznyechik_ctr_acpkm:
    case NID_kuznyechik_ctr_acpkm_omac:
    case NID_kuznyechik_kexp15:
        return NID_kuznyechik_ctr;
    default:
        return 0;
    }
}

// Returns follow OpenSSL's habit: 1 for done, 0 for failed, -2 for a control that is not
// supported. The text controls end up here as well, so the checks on cipher and UKM apply to both
// ways in.
int control(EVP_PKEY_CTX* ctx, int type, int p1, void* p2)
{
    GostSignCtxData* data = dataOf(ctx);
    if (data == nullptr)
        return 0;
    switch (type) {
    case EVP_PKEY_CTRL_MD: {
        if (p2 == nullptr)
            return 0;
        const EVP_PKEY* pkey = EVP_PKEY_CTX_get0_pkey(ctx);
        const auto* md = static_cast<const EVP_MD*>(p2);
        if (pkey == nullptr || !digestFits(EVP_PKEY_get_base_id(pkey), EVP_MD_get_type(md))) {
            GOST_RAISE(gosterr::invalid_digest_type);
            return 0;
        }
        data->digest = md;
        return 1;
    }
    // p1 selects the action: 3 records that the peer key was used, 2 reads that record back, and 0
    // and 1 are accepted without changing anything. The answer to 2 is therefore 0 until a 3 has
    // been sent.
    case EVP_PKEY_CTRL_PEER_KEY:
        switch (p1) {
        case 0:
        case 1: return 1;
        case 2: return data->peerKeyUsed;
        case 3: data->peerKeyUsed = 1; return 1;
        default: GOST_RAISE(gosterr::ctrl_call_failed); return -2;
        }
    // These need no preparation, but they must succeed, since the default branch would report them
    // as unsupported.
    case EVP_PKEY_CTRL_PKCS7_ENCRYPT:
    case EVP_PKEY_CTRL_PKCS7_DECRYPT:
    case EVP_PKEY_CTRL_PKCS7_SIGN:
    case EVP_PKEY_CTRL_DIGESTINIT:
    case EVP_PKEY_CTRL_CMS_ENCRYPT:
    case EVP_PKEY_CTRL_CMS_DECRYPT:
    case EVP_PKEY_CTRL_CMS_SIGN:
        return 1;
    // p1 is the length and p2 the bytes. They are copied into a new buffer that replaces the old
    // one only once it is filled, so a failed call keeps the earlier UKM, and the caller may free
    // its own bytes straight away.
    case EVP_PKEY_CTRL_SET_IV: {
        if (p2 == nullptr || p1 < 0)
            return 0;
        SecureBuffer ukm(static_cast<size_t>(p1));
        if (!ukm) {
            GOST_RAISE(ERR_R_MALLOC_FAILURE);
            return 0;
        }
        std::memcpy(ukm.data(), p2, static_cast<size_t>(p1));
        data->ukm = std::move(ukm);
        return 1;
    }
    // The cipher comes as a NID in p1, and a non-null p2 is refused. What is stored is the NID
    // reduced by transportCipher, not the one passed in.
    case EVP_PKEY_CTRL_CIPHER: {
        const int cipher = transportCipher(p1);
        if (p1 == 0 || p2 != nullptr || cipher == 0) {
            GOST_RAISE(ERR_R_PASSED_INVALID_ARGUMENT);
            return 0;
        }
        data->cipherNid = cipher;
        return 1;
    }
    case EVP_PKEY_CTRL_GET_MD:
        *static_cast<const EVP_MD**>(p2) = data->digest;
        return 1;
    // This asks only that OpenSSL know the NID. Whether the set has a row shows later, when a key
    // is made on it.
    case kParamsetControl:
        if (OBJ_nid2obj(p1) == nullptr) {
            GOST_RAISE(gosterr::unsupported_parameter_set);
            return 0;
        }
        data->signParamset = p1;
        return 1;
    default:
        GOST_RAISE(gosterr::ctrl_call_failed);
        return -2;
    }
}

// The parameter set a "paramset" value names for the key type; 0 when it
// names none (the reason raised where one is due).
int paramsetFromText(int keyType, const char* value)
{
    // Short names are tried first and belong to the key type. For the 256-bit 2012 type "A" means
    // the TC26 set A, and the CryptoPro set A has to be given by its full name or OID.
    const GostParamset* named = vd_eng_gost_paramset_by_letter(keyType, value);
    if (named != nullptr)
        return named->nid;
    // One letter is a short name or nothing; longer text may be a set's name or OID.
    if (std::strlen(value) == 1)
        return 0;
    // Accepts OpenSSL's short and long names as well as dotted OIDs.
    const int nid = OBJ_txt2nid(value);
    if (nid == NID_undef)
        return 0;
    // The 256-bit 2012 type also takes the sets listed under the 2001 type, but only on this path,
    // because the letter search looks under one key type alone.
    const bool listed = vd_eng_find_gost_paramset(keyType, nid) != nullptr
        || (keyType == NID_id_GostR3410_2012_256 && vd_eng_find_gost_paramset(NID_id_GostR3410_2001, nid) != nullptr);
    if (!listed) {
        GOST_RAISE(gosterr::invalid_paramset);
        return 0;
    }
    return nid;
}

int stringControl(EVP_PKEY_CTX* ctx, int keyType, const char* type, const char* value)
{
    if (value == nullptr)
        return 0;
    if (std::strcmp(type, "paramset") == 0) {
        const int nid = paramsetFromText(keyType, value);
        return nid != 0 ? control(ctx, kParamsetControl, nid, nullptr) : 0;
    }
    // With a 2001 key this test fails and "cipher" falls through to the -2 at the end, like any
    // unknown name.
    if (keyType != NID_id_GostR3410_2001 && std::strcmp(type, "cipher") == 0) {
        int nid = NID_undef;
        if (std::strcmp(value, "magma") == 0)
            nid = NID_magma_ctr;
        else if (std::strcmp(value, "kuznyechik") == 0)
            nid = NID_kuznyechik_ctr;
        else
            nid = OBJ_txt2nid(value);
        // Text that names no object leaves NID_undef, which is 0, and control refuses that with an
        // error.
        return control(ctx, EVP_PKEY_CTRL_CIPHER, nid, nullptr);
    }
    if (std::strcmp(type, "ukmhex") == 0) {
        long length = 0;
        unsigned char* ukm = OPENSSL_hexstr2buf(value, &length);
        // control takes the length as an int, so a longer buffer is dropped before the cast.
        // Freeing null is allowed, which lets one branch serve both failures.
        if (ukm == nullptr || length > INT32_MAX) {
            OPENSSL_free(ukm);
            return 0;
        }
        // The text "0a0b" becomes two bytes and a length of 2. control makes its own copy, so the
        // buffer is freed whatever the result.
        const int result = control(ctx, EVP_PKEY_CTRL_SET_IV, static_cast<int>(length), ukm);
        OPENSSL_free(ukm);
        return result;
    }
    return -2;
}

int stringControl2001(EVP_PKEY_CTX* ctx, const char* type, const char* value)
{
    return stringControl(ctx, NID_id_GostR3410_2001, type, value);
}

int stringControl2012_256(EVP_PKEY_CTX* ctx, const char* type, const char* value)
{
    return stringControl(ctx, NID_id_GostR3410_2012_256, type, value);
}

int stringControl2012_512(EVP_PKEY_CTX* ctx, const char* type, const char* value)
{
    return stringControl(ctx, NID_id_GostR3410_2012_512, type, value);
}

// For operations whose set-up has nothing to do, as init has already attached the data.
int alwaysReady(EVP_PKEY_CTX*)
{
    return 1;
}

int assignNewKey(EVP_PKEY* pkey, int keyType, int paramset)
{
    EC_KEY* key = vd_eng_new_gost_ec_key(keyType, paramset);
    if (key == nullptr)
        return 0;
    // The pkey owns the EC key only once the assignment succeeds; after a failure it must be freed
    // here or it would leak.
    if (!EVP_PKEY_assign(pkey, keyType, key)) {
        EC_KEY_free(key);
        return 0;
    }
    return 1;
}

// Puts an EC key with a group but no key pair into the pkey; keygen2001 builds on this and then
// fills in the pair.
int paramgen2001(EVP_PKEY_CTX* ctx, EVP_PKEY* pkey)
{
    const GostSignCtxData* data = dataOf(ctx);
    if (data == nullptr || data->signParamset == NID_undef) {
        GOST_RAISE(gosterr::no_parameters_set);
        return 0;
    }
    return assignNewKey(pkey, NID_id_GostR3410_2001, data->signParamset);
}

int paramgen2012(EVP_PKEY_CTX* ctx, EVP_PKEY* pkey)
{
    const GostSignCtxData* data = dataOf(ctx);
    if (data == nullptr || data->signParamset == NID_undef) {
        GOST_RAISE(gosterr::no_parameters_set);
        return 0;
    }
    // The key type follows the set, whatever the context's type.
    const int keyType = vd_eng_gost2012_key_type(data->signParamset);
    // A set without a row in the table has no key type, so generation stops before anything is
    // allocated.
    if (keyType == 0)
        return 0;
    return assignNewKey(pkey, keyType, data->signParamset);
}

// The pkey must already hold an EC key with its group, which the paramgen functions put there.
int generateInto(EVP_PKEY* pkey)
{
    return vd_eng_ec_key_generate(vd_eng_pkey_ec_key(pkey));
}

int keygen2001(EVP_PKEY_CTX* ctx, EVP_PKEY* pkey)
{
    return paramgen2001(ctx, pkey) && generateInto(pkey) ? 1 : 0;
}

int keygen2012(EVP_PKEY_CTX* ctx, EVP_PKEY* pkey)
{
    return paramgen2012(ctx, pkey) && generateInto(pkey) ? 1 : 0;
}

} // namespace

// Unlike dataOf, this looks at the key first, so the cast is not applied to the data of a context
// with another kind of key. A context without a key gives null too, even when it has data.
GostSignCtxData* vd_eng_gost_sign_ctx_data(EVP_PKEY_CTX* ctx)
{
    const EVP_PKEY* pkey = ctx != nullptr ? EVP_PKEY_CTX_get0_pkey(ctx) : nullptr;
    if (pkey == nullptr || !isGostKeyType(EVP_PKEY_get_base_id(pkey)))
        return nullptr;
    return dataOf(ctx);
}

// Any NID other than the two named cases is treated as the 512-bit type, so a new key type needs
// its own case. Where null stands for a set-up function, OpenSSL goes straight on to the
// operation.
void vd_eng_fill_gost_pkey_meth(EVP_PKEY_METHOD* method, int nid)
{
    EVP_PKEY_meth_set_init(method, init);
    EVP_PKEY_meth_set_copy(method, copy);
    EVP_PKEY_meth_set_cleanup(method, cleanup);
    switch (nid) {
    case NID_id_GostR3410_2001:
        EVP_PKEY_meth_set_ctrl(method, control, stringControl2001);
        EVP_PKEY_meth_set_paramgen(method, alwaysReady, paramgen2001);
        EVP_PKEY_meth_set_keygen(method, nullptr, keygen2001);
        break;
    case NID_id_GostR3410_2012_256:
        EVP_PKEY_meth_set_ctrl(method, control, stringControl2012_256);
        EVP_PKEY_meth_set_paramgen(method, alwaysReady, paramgen2012);
        EVP_PKEY_meth_set_keygen(method, nullptr, keygen2012);
        break;
    default:
        EVP_PKEY_meth_set_ctrl(method, control, stringControl2012_512);
        EVP_PKEY_meth_set_paramgen(method, alwaysReady, paramgen2012);
        EVP_PKEY_meth_set_keygen(method, nullptr, keygen2012);
        break;
    }
    EVP_PKEY_meth_set_sign(method, nullptr, vd_eng_pkey_sign);
    EVP_PKEY_meth_set_verify(method, nullptr, vd_eng_pkey_verify);
    EVP_PKEY_meth_set_encrypt(method, alwaysReady, vd_eng_pkey_encrypt);
    EVP_PKEY_meth_set_decrypt(method, nullptr, vd_eng_pkey_decrypt);
    EVP_PKEY_meth_set_derive(method, nullptr, vd_eng_pkey_derive);
}

} // namespace vdengine
