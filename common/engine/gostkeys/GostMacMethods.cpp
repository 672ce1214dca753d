// The key methods of the GOST MAC key types (gost-mac, gost-mac-12,
// magma-mac, kuznyechik-mac): a MAC key is 32 bytes and a parameter NID;
// the MAC itself is the digest of the same NID, keyed through its control.
#include "binding/Methods.h"

#include "base/GostErrors.h"
#include "gostkeys/GostMacKey.h"
#include "base/MakeNothrow.h"
#include "base/OsslPtr.h"

#include <openssl/crypto.h>

#include <cstring>
#include <memory>

namespace vdengine {

namespace {

// Has to equal GostMacKey::kSize, because keygen copies one key array into the other by the
// target's size.
constexpr size_t kMacKeySize = 32;
constexpr int kParamsetControl = EVP_PKEY_ALG_CTRL + 1;
constexpr int kDigestSetKeyControl = EVP_MD_CTRL_ALG_CTRL;

// The state of one EVP context. keySet tells whether key holds a real key, since all zeros can't
// serve as a marker; digest is a borrowed pointer and is not freed.
struct GostMacCtxData : EngineAllocated {
    int keySet = 0;
    int paramNid = 0;
    const EVP_MD* digest = nullptr;
    unsigned char key[kMacKeySize] = {};

    ~GostMacCtxData() { OPENSSL_cleanse(key, sizeof key); }
};

bool isMacDigest(int nid)
{
    return nid == NID_id_Gost28147_89_MAC || nid == NID_gost_mac_12 || nid == NID_kuznyechik_mac
        || nid == NID_magma_mac;
}

// Only the two GOST 28147-89 MAC types have a selectable parameter set; the controls of the others
// answer -2 for it.
bool takesParamset(int nid)
{
    return nid == NID_id_Gost28147_89_MAC || nid == NID_gost_mac_12;
}

GostMacCtxData* dataOf(EVP_PKEY_CTX* ctx)
{
    return static_cast<GostMacCtxData*>(EVP_PKEY_CTX_get_data(ctx));
}

// The result is borrowed from the EVP key, and is null if there is no EVP key.
const GostMacKey* keyOf(EVP_PKEY* pkey)
{
    return pkey != nullptr ? static_cast<const GostMacKey*>(EVP_PKEY_get0(pkey)) : nullptr;
}

// ----- asn1

void freeKey(EVP_PKEY* pkey)
{
    // The destructor of GostMacKey wipes the key bytes before the memory is freed.
    delete static_cast<GostMacKey*>(EVP_PKEY_get0(pkey));
}

int asn1Control(EVP_PKEY* pkey, int operation, long, void* pointer)
{
    if (operation == ASN1_PKEY_CTRL_DEFAULT_MD_NID && pointer != nullptr) {
        // A MAC key's default digest is the MAC of its own type.
        *static_cast<int*>(pointer) = EVP_PKEY_get_base_id(pkey);
        // In OpenSSL's convention 2 means that the digest is mandatory, where 1 would make it only
        // the preferred one. The -2 below means the operation is not supported.
        return 2;
    }
    return -2;
}

// ----- pkey

int init(EVP_PKEY_CTX* ctx)
{
    // Takes over the parameter NID of the context's EVP key but not its key bytes. keySet stays 0,
    // so keyDigest will later go to the EVP key itself.
    std::unique_ptr<GostMacCtxData> data = makeNothrowQuiet<GostMacCtxData>();
    if (data == nullptr) {
        GOST_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    const GostMacKey* key = keyOf(EVP_PKEY_CTX_get0_pkey(ctx));
    if (key != nullptr)
        data->paramNid = key->paramNid;
    EVP_PKEY_CTX_set_data(ctx, data.release()); // the context owns it now
    return 1;
}

int copy(EVP_PKEY_CTX* destination, const EVP_PKEY_CTX* source)
{
    // The destination first gets a data block of its own, so each context wipes and frees a
    // separate copy of the key. Only the digest pointer is shared.
    if (!init(destination))
        return 0;
    const GostMacCtxData* from = dataOf(const_cast<EVP_PKEY_CTX*>(source));
    GostMacCtxData* to = dataOf(destination);
    if (from != nullptr) {
        to->keySet = from->keySet;
        to->paramNid = from->paramNid;
        to->digest = from->digest;
        std::memcpy(to->key, from->key, sizeof to->key);
    }
    return 1;
}

void cleanup(EVP_PKEY_CTX* ctx)
{
    delete dataOf(ctx);
    // Clearing the pointer keeps a later call from reaching the freed block.
    EVP_PKEY_CTX_set_data(ctx, nullptr);
}

int signInit(EVP_PKEY_CTX* ctx, EVP_MD_CTX*)
{
    // Existing data is kept, because it may already hold a key or parameter NID set through the
    // controls; a new init would lose them.
    return dataOf(ctx) != nullptr ? 1 : init(ctx);
}

// Finishes the MAC already accumulated in the digest context. A null mac asks for the length only.
int sign(EVP_PKEY_CTX*, unsigned char* mac, size_t* macLength, EVP_MD_CTX* mdCtx)
{
    const EVP_MD* md = EVP_MD_CTX_get0_md(mdCtx);
    if (md == nullptr || macLength == nullptr)
        return 0;
    int length = EVP_MD_get_size(md);
    // The output length of an XOF digest can vary, so its own control is asked for the current one
    // in place of the method's fixed size.
    if ((EVP_MD_get_flags(md) & EVP_MD_FLAG_XOF) != 0) {
        const int result = EVP_MD_CTX_ctrl(mdCtx, EVP_MD_CTRL_XOF_LEN, 0, &length);
        if (result != 1)
            return result;
    }
    if (length < 0)
        return 0;
    const size_t needed = static_cast<size_t>(length);
    if (mac == nullptr) {
        *macLength = needed;
        return 1;
    }
    // The needed size is reported even when the buffer is too small: with room for 4 bytes and 8
    // needed, the call returns 0 and macLength becomes 8.
    const bool fits = *macLength >= needed;
    *macLength = needed;
    if (!fits)
        return 0;
    unsigned int written = 0;
    return EVP_DigestFinal_ex(mdCtx, mac, &written);
}

// Turns the key set on the context into an EVP key of type Nid. It generates nothing random, so a
// key must have been set through a control first.
template <int Nid>
int keygen(EVP_PKEY_CTX* ctx, EVP_PKEY* pkey)
{
    const GostMacCtxData* data = dataOf(ctx);
    if (data == nullptr || !data->keySet) {
        GOST_RAISE(gosterr::mac_key_not_set);
        return 0;
    }
    std::unique_ptr<GostMacKey> key = makeNothrowQuiet<GostMacKey>();
    if (key == nullptr) {
        GOST_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    key->paramNid = data->paramNid;
    std::memcpy(key->key, data->key, sizeof key->key);
    // The smart pointer lets go only after the assign succeeds; on failure it still owns the key,
    // then wipes and frees it.
    if (!EVP_PKEY_assign(pkey, Nid, key.get()))
        return 0;
    key.release(); // the EVP key owns it now
    return 1;
}

// Both the binary and the string controls store keys through here, so the exact 32-byte length
// holds for each. A refused key leaves the earlier one in place.
int setKey(GostMacCtxData& data, const unsigned char* key, size_t length)
{
    if (length != kMacKeySize) {
        GOST_RAISE(gosterr::invalid_mac_key_length);
        return 0;
    }
    std::memcpy(data.key, key, kMacKeySize);
    data.keySet = 1;
    return 1;
}

// Keys the digest context being set up with the context's or the key's MAC key.
int keyDigest(EVP_PKEY_CTX* ctx, GostMacCtxData& data, EVP_MD_CTX* mdCtx)
{
    // A key set on the context wins over the one in the EVP key. The digest's control tells the
    // two forms apart by its length argument: 32 comes with raw key bytes, 0 with a pointer to a
    // GostMacKey record. The digest methods depend on this, so both sides must change together.
    const EVP_MD* md = mdCtx != nullptr ? EVP_MD_CTX_get0_md(mdCtx) : nullptr;
    int (*digestControl)(EVP_MD_CTX*, int, int, void*) = md != nullptr ? EVP_MD_meth_get_ctrl(md) : nullptr;
    if (data.keySet)
        return digestControl != nullptr ? digestControl(mdCtx, kDigestSetKeyControl, kMacKeySize, data.key) : 0;
    const GostMacKey* key = keyOf(EVP_PKEY_CTX_get0_pkey(ctx));
    if (key == nullptr) {
        GOST_RAISE(gosterr::mac_key_not_set);
        return 0;
    }
    return digestControl != nullptr ? digestControl(mdCtx, kDigestSetKeyControl, 0, const_cast<GostMacKey*>(key))
                                    : 0;
}

template <int Nid>
int control(EVP_PKEY_CTX* ctx, int type, int p1, void* p2)
{
    GostMacCtxData* data = dataOf(ctx);
    // Every control works on the context's data, so init must have run first.
    if (data == nullptr)
        return 0;
    switch (type) {
    case EVP_PKEY_CTRL_MD: {
        const auto* md = static_cast<const EVP_MD*>(p2);
        // Any of the four GOST MAC digests is accepted, not only the one with this type's own NID.
        if (md == nullptr || !isMacDigest(EVP_MD_get_type(md))) {
            GOST_RAISE(gosterr::invalid_digest_type);
            return 0;
        }
        data->digest = md;
        return 1;
    }
    // Nothing needs to be prepared for PKCS#7 here; returning 1 lets those operations go on.
    case EVP_PKEY_CTRL_PKCS7_ENCRYPT:
    case EVP_PKEY_CTRL_PKCS7_DECRYPT:
    case EVP_PKEY_CTRL_PKCS7_SIGN:
        return 1;
    case EVP_PKEY_CTRL_SET_MAC_KEY:
        // A negative length is refused before the cast to size_t, which would turn it into a huge
        // value.
        if (p2 == nullptr || p1 < 0)
            return 0;
        return setKey(*data, static_cast<const unsigned char*>(p2), static_cast<size_t>(p1));
    case EVP_PKEY_CTRL_DIGESTINIT:
        return keyDigest(ctx, *data, static_cast<EVP_MD_CTX*>(p2));
    case EVP_PKEY_CTRL_GET_MD:
        *static_cast<const EVP_MD**>(p2) = data->digest;
        return 1;
    case kParamsetControl:
        if (!takesParamset(Nid) || p2 == nullptr)
            return -2;
        // The record's first member is a parameter NID.
        data->paramNid = *static_cast<const int*>(p2);
        return 1;
    default:
        return -2;
    }
}

// The text counterpart of control. It returns -2 for an unknown name, and also for paramset on a
// type that takes none.
template <int Nid>
int stringControl(EVP_PKEY_CTX* ctx, const char* type, const char* value)
{
    if (value == nullptr)
        return 0;
    GostMacCtxData* data = dataOf(ctx);
    if (data == nullptr)
        return 0;
    if (takesParamset(Nid) && std::strcmp(type, "paramset") == 0) {
        const int nid = OBJ_txt2nid(value);
        // The value may be a short name, a long name or a dotted OID; one that OpenSSL can't
        // resolve leaves the NID already stored untouched.
        if (nid == NID_undef) {
            GOST_RAISE(gosterr::invalid_mac_params);
            return 0;
        }
        data->paramNid = nid;
        return 1;
    }
    // The characters themselves are the key bytes, so the value must be exactly 32 characters
    // long. The hexkey form below needs 64 hex digits for the same 32 bytes.
    if (std::strcmp(type, "key") == 0)
        return setKey(*data, reinterpret_cast<const unsigned char*>(value), std::strlen(value));
    if (std::strcmp(type, "hexkey") == 0) {
        long length = 0;
        unsigned char* key = OPENSSL_hexstr2buf(value, &length);
        if (key == nullptr)
            return 0;
        const int result = setKey(*data, key, static_cast<size_t>(length));
        // The decoded buffer holds the key, so it is wiped as well as freed, whether or not setKey
        // took it.
        OPENSSL_clear_free(key, static_cast<size_t>(length));
        return result;
    }
    return -2;
}

// The callbacks get no key type when OpenSSL calls them, so the NID is compiled into keygen and
// the controls as a template argument. The remaining callbacks are the same for all types.
template <int Nid>
void fill(EVP_PKEY_METHOD* method)
{
    EVP_PKEY_meth_set_init(method, init);
    EVP_PKEY_meth_set_copy(method, copy);
    EVP_PKEY_meth_set_cleanup(method, cleanup);
    EVP_PKEY_meth_set_keygen(method, nullptr, keygen<Nid>);
    EVP_PKEY_meth_set_signctx(method, signInit, sign);
    EVP_PKEY_meth_set_ctrl(method, control<Nid>, stringControl<Nid>);
}

} // namespace

// The free callback has to match the allocation in keygen, since it deletes the object that keygen
// assigned to the EVP key.
void vd_eng_fill_mac_asn1_meth(EVP_PKEY_ASN1_METHOD* method)
{
    EVP_PKEY_asn1_set_free(method, freeKey);
    EVP_PKEY_asn1_set_ctrl(method, asn1Control);
}

void vd_eng_fill_mac_pkey_meth(EVP_PKEY_METHOD* method, int nid)
{
    switch (nid) {
    case NID_id_Gost28147_89_MAC: fill<NID_id_Gost28147_89_MAC>(method); break;
    case NID_gost_mac_12: fill<NID_gost_mac_12>(method); break;
    case NID_kuznyechik_mac: fill<NID_kuznyechik_mac>(method); break;
    // Magma has no case of its own, so any NID not listed above also gets the Magma methods.
    default: fill<NID_magma_mac>(method); break;
    }
}

} // namespace vdengine
