/*
 * Presents four GOST MACs to OpenSSL as digest methods. The factory at the end fills a method
 * table with the callbacks, which keep their library contexts in the digest context's data and
 * look up the MAC's constants by the digest's NID. Init supplies no key: one must come through the
 * control before update and final can succeed. Magma and Kuznyechik also keep a key tree, from
 * which a control derives a new MAC key for a sequence number.
 */
#include "symmetric/MacDigests.h"

#include "symmetric/AlgorithmSupport.h"
#include "base/CryptHandle.h"
#include "base/CryptPtr.h"
#include "gostkeys/GostMacKey.h"
#include "base/XtengErrors.h"
#include "vd_crypt_cipher.h"
#include "vd_crypt_mac.h"
#include "vd_crypt_modes.h"

#include <openssl/obj_mac.h>

#include <utility>

namespace vdengine {

namespace {

// What a MAC digest context holds; the context owns the library contexts.
struct GostMacDigestData {
    // Null until init or the key control creates it; update and final report a null here as a
    // missing key.
    vd_crypt_cipher_ctx* cipher;
    vd_crypt_keytree_ctx* keyTree; // Magma and Kuznyechik MACs only
    // Starts as the MAC's full size in startData; the length control may change it, and macFinal
    // asks the library for this many bytes.
    int outputLength;
};

struct MacKind {
    int nid;
    int cipherType;
    int resultSize;
    // Also marks the MACs that accept the output-length and TLSTREE controls and get the XOF flag.
    const vd_crypt_keytree_masks* masks; // null: no key tree
};

constexpr MacKind kMacKinds[] = {
    {NID_id_Gost28147_89_MAC, VD_CRYPT_GOST89_CRYPTOPRO_A, 4, nullptr},
    {NID_gost_mac_12, VD_CRYPT_GOST89_Z, 4, nullptr},
    {NID_magma_mac, VD_CRYPT_MAGMA, 8, &kMagmaTlsTreeMasks},
    {NID_kuznyechik_mac, VD_CRYPT_KUZNYECHIK, 16, &kKuznyechikTlsTreeMasks},
};

const MacKind* macKindOf(int nid)
{
    for (const MacKind& kind : kMacKinds)
        if (kind.nid == nid)
            return &kind;
    return nullptr;
}

int digestNid(const EVP_MD_CTX* ctx)
{
    return EVP_MD_get_type(EVP_MD_CTX_get0_md(ctx));
}

GostMacDigestData* dataOf(EVP_MD_CTX* ctx)
{
    auto* data = static_cast<GostMacDigestData*>(EVP_MD_CTX_md_data(ctx));
    if (data == nullptr)
        XTENG_RAISE(xteng::wrong_context);
    return data;
}

// Each pointer is nulled as it is released, so a later cleanup cannot release it again and
// prepareContexts knows to create a new one.
void releaseContexts(GostMacDigestData& data)
{
    vd_eng_crypt_release(std::exchange(data.cipher, nullptr));
    vd_eng_crypt_release(std::exchange(data.keyTree, nullptr));
}

int prepareContexts(GostMacDigestData& data, const MacKind& kind)
{
    vd_crypt_ctx* handle = vd_eng_get0_crypt();
    if (handle == nullptr)
        return 0;
    // An existing context is reused without a look at its cipher type, so a caller that changes
    // the MAC kind must release the contexts first.
    if (data.cipher == nullptr) {
        data.cipher = vd_eng_new_cipher_ctx(handle, kind.cipherType).release();
        if (data.cipher == nullptr)
            return 0;
    }
    if (kind.masks != nullptr && data.keyTree == nullptr) {
        data.keyTree = vd_eng_new_keytree(handle).release();
        // Without its tree the new cipher context is of no use, so both go and no half-made pair
        // stays behind.
        if (data.keyTree == nullptr) {
            releaseContexts(data);
            return 0;
        }
    }
    return 1;
}

// Starts the MAC computation under a 32-byte key.
int setMacKey(GostMacDigestData& data, const unsigned char* key)
{
    const vd_crypt_mac_params params{};
    const int status = vd_crypt_mac_init(data.cipher, key, kGostKeySize, &params);
    if (status != VD_CRYPT_OK) {
        XTENG_RAISE_STATUS(status);
        return 0;
    }
    return 1;
}

// The key tree's root and the MAC key, or the MAC key alone.
int setKeys(GostMacDigestData& data, const MacKind& kind, const unsigned char* key)
{
    if (kind.masks != nullptr) {
        const int status = vd_crypt_keytree_set_key(data.keyTree, key, kGostKeySize, kind.masks);
        if (status != VD_CRYPT_OK) {
            XTENG_RAISE_STATUS(status);
            return 0;
        }
    }
    return setMacKey(data, key);
}

// Turns a library status into the callbacks' 1 or 0. A context that exists but was never keyed
// gets the same reason as a missing one, mac_key_not_set.
int reportMacStatus(int status)
{
    if (status == VD_CRYPT_OK)
        return 1;
    XTENG_RAISE(status == VD_CRYPT_NOT_INITIALIZED ? static_cast<int>(xteng::mac_key_not_set)
                                                   : vd_eng_crypt_reason(status));
    return 0;
}

// Fresh contexts for a MAC, with no key: a MAC begun before is dropped.
int startData(GostMacDigestData& data, const MacKind& kind)
{
    if (!prepareContexts(data, kind))
        return 0;
    vd_crypt_cipher_reset(data.cipher);
    data.outputLength = kind.resultSize;
    return 1;
}

int macInit(EVP_MD_CTX* ctx)
{
    GostMacDigestData* data = dataOf(ctx);
    if (data == nullptr)
        return 0;
    const MacKind* kind = macKindOf(digestNid(ctx));
    if (kind == nullptr) {
        XTENG_RAISE(xteng::wrong_context);
        return 0;
    }
    return startData(*data, *kind);
}

int macUpdate(EVP_MD_CTX* ctx, const void* bytes, size_t length)
{
    GostMacDigestData* data = dataOf(ctx);
    if (data == nullptr)
        return 0;
    if (data->cipher == nullptr) {
        XTENG_RAISE(xteng::mac_key_not_set);
        return 0;
    }
    return reportMacStatus(vd_crypt_mac_update(data->cipher, static_cast<const unsigned char*>(bytes), length));
}

int macFinal(EVP_MD_CTX* ctx, unsigned char* output)
{
    GostMacDigestData* data = dataOf(ctx);
    if (data == nullptr)
        return 0;
    if (data->cipher == nullptr) {
        XTENG_RAISE(xteng::mac_key_not_set);
        return 0;
    }
    size_t length = static_cast<size_t>(data->outputLength);
    return reportMacStatus(vd_crypt_mac_final(data->cipher, output, &length));
}

int macCopy(EVP_MD_CTX* destination, const EVP_MD_CTX* source)
{
    const auto* from = static_cast<const GostMacDigestData*>(EVP_MD_CTX_md_data(source));
    // A source without data has no contexts to duplicate, so the copy succeeds with nothing done.
    if (from == nullptr)
        return 1;
    auto* to = static_cast<GostMacDigestData*>(EVP_MD_CTX_md_data(destination));
    if (to == nullptr) {
        XTENG_RAISE(xteng::wrong_context);
        return 0;
    }
    // The destination holds a byte copy of the source's data: the contexts
    // in it are the source's and must not be freed here.
    to->cipher = nullptr;
    to->keyTree = nullptr;
    // The duplicates stay in owning pointers until both exist. If the second fails, the first is
    // freed on return and the destination keeps its nulls, so its cleanup cannot touch the
    // source's contexts.
    CipherCtxPtr cipher;
    if (from->cipher != nullptr) {
        cipher = vd_eng_dup_cipher_ctx(from->cipher);
        if (cipher == nullptr)
            return 0;
    }
    KeyTreePtr keyTree;
    if (from->keyTree != nullptr) {
        keyTree = vd_eng_dup_keytree(from->keyTree);
        if (keyTree == nullptr)
            return 0;
    }
    to->cipher = cipher.release();
    to->keyTree = keyTree.release();
    return 1;
}

int macCleanup(EVP_MD_CTX* ctx)
{
    GostMacDigestData* data = dataOf(ctx);
    if (data == nullptr)
        return 0;
    releaseContexts(*data);
    return 1;
}

// Sets the length when p1 is non-zero and p2 null, and reads it when p1 is 0 and p2 points to an
// int; other combinations are refused. With a digest size of 16, p1 = 8 is stored and p1 = 17
// fails.
int setOutputLength(EVP_MD_CTX* ctx, GostMacDigestData& data, int p1, void* p2)
{
    if (p1 != 0 && p2 == nullptr) {
        // Never more than the digest's size: callers size their buffers by it.
        if (p1 < 0 || p1 > EVP_MD_get_size(EVP_MD_CTX_get0_md(ctx))) {
            XTENG_RAISE(ERR_R_PASSED_INVALID_ARGUMENT);
            return 0;
        }
        data.outputLength = p1;
        return 1;
    }
    if (p1 == 0 && p2 != nullptr) {
        *static_cast<int*>(p2) = data.outputLength;
        return 1;
    }
    XTENG_RAISE(ERR_R_PASSED_INVALID_ARGUMENT);
    return 0;
}

// Replaces the MAC key with the one the tree derives for an 8-byte big-endian sequence number:
// bytes 00 00 00 00 00 00 00 05 mean 5. The root that setKeys stored stays in the tree, so the
// next number can be derived without the original key. The output length is left as it was.
int deriveTreeKey(GostMacDigestData& data, const void* sequenceNumber)
{
    if (sequenceNumber == nullptr || data.keyTree == nullptr || data.cipher == nullptr) {
        XTENG_RAISE(ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    unsigned char key[kGostKeySize];
    const int status = vd_crypt_keytree_derive(
        data.keyTree, vd_eng_read_be64(static_cast<const unsigned char*>(sequenceNumber)), key, sizeof key);
    if (status != VD_CRYPT_OK) {
        XTENG_RAISE_STATUS(status);
        return 0;
    }
    const int result = setMacKey(data, key);
    vd_eng_overwrite_random(key, sizeof key);
    return result;
}

// A MAC key from the caller: 32 raw bytes (p1 = 32) or an EVP key's record
// (p1 = 0), whose parameter NID may choose another MAC of the same size.
int setKeyControl(EVP_MD_CTX* ctx, GostMacDigestData& data, int p1, void* p2)
{
    if (p1 != static_cast<int>(kGostKeySize) && p1 != 0) {
        XTENG_RAISE(xteng::invalid_mac_key_size);
        return 0;
    }
    if (p2 == nullptr) {
        XTENG_RAISE(ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    // The record may name a MAC with another cipher, and prepareContexts would keep the old cipher
    // context if it were still there.
    releaseContexts(data);
    const int ownNid = digestNid(ctx);
    if (p1 != 0) {
        const MacKind* kind = macKindOf(ownNid);
        if (kind == nullptr || !startData(data, *kind))
            return 0;
        // With this flag OpenSSL skips macInit on a later digest init, which would otherwise reset
        // the context and lose the key set below.
        EVP_MD_CTX_set_flags(ctx, EVP_MD_CTX_FLAG_NO_INIT);
        return setKeys(data, *kind, static_cast<const unsigned char*>(p2));
    }
    const auto* record = static_cast<const GostMacKey*>(p2);
    // A NID of 0 in the record means the digest's own MAC. With a digest size of 8, a record
    // naming the 16-byte Kuznyechik MAC is refused below.
    const MacKind* kind = macKindOf(record->paramNid != 0 ? record->paramNid : ownNid);
    // A longer MAC than the digest's size would overrun the caller's buffer.
    if (kind == nullptr || kind->resultSize > EVP_MD_get_size(EVP_MD_CTX_get0_md(ctx))) {
        XTENG_RAISE(xteng::wrong_context);
        return 0;
    }
    if (!startData(data, *kind))
        return 0;
    EVP_MD_CTX_set_flags(ctx, EVP_MD_CTX_FLAG_NO_INIT);
    return setKeys(data, *kind, record->key);
}

int macControl(EVP_MD_CTX* ctx, int command, int p1, void* p2)
{
    GostMacDigestData* data = dataOf(ctx);
    if (data == nullptr)
        return 0;
    const MacKind* own = macKindOf(digestNid(ctx));
    // Judged by the digest's own NID, while the key record may have chosen a MAC without a tree;
    // deriveTreeKey therefore checks the tree again.
    const bool variableLength = own != nullptr && own->masks != nullptr;
    switch (command) {
    case EVP_MD_CTRL_XOF_LEN:
        if (!variableLength) {
            XTENG_RAISE(xteng::function_not_permitted);
            return 0;
        }
        return setOutputLength(ctx, *data, p1, p2);
    case EVP_MD_CTRL_TLSTREE:
        if (!variableLength) {
            XTENG_RAISE(xteng::function_not_permitted);
            return 0;
        }
        return deriveTreeKey(*data, p2);
    case EVP_MD_CTRL_ALG_CTRL:
        return setKeyControl(ctx, *data, p1, p2);
    default:
        XTENG_RAISE(kUnknownControlReason);
        // An unknown command gives -1, apart from the 0 of a known command that failed.
        return -1;
    }
}

} // namespace

EVP_MD* vd_eng_new_mac_digest(int nid, int resultSize, int blockSize)
{
    EVP_MD* md = EVP_MD_meth_new(nid, NID_undef);
    if (md == nullptr)
        return nullptr;
    const MacKind* kind = macKindOf(nid);
    // The chain stops at the first failure, and an unknown NID fails it at once, so kind is not
    // null wherever made is true. OpenSSL zero-fills the data area of the size given here, so a
    // new context starts with null pointers.
    bool made = kind != nullptr && EVP_MD_meth_set_result_size(md, resultSize)
        && EVP_MD_meth_set_input_blocksize(md, blockSize)
        && EVP_MD_meth_set_app_datasize(md, sizeof(GostMacDigestData)) && EVP_MD_meth_set_init(md, macInit)
        && EVP_MD_meth_set_update(md, macUpdate) && EVP_MD_meth_set_final(md, macFinal)
        && EVP_MD_meth_set_copy(md, macCopy) && EVP_MD_meth_set_cleanup(md, macCleanup)
        && EVP_MD_meth_set_ctrl(md, macControl);
    // The flag lets EVP_DigestFinalXOF work: it sends the wanted length through the XOF_LEN
    // control and then calls macFinal.
    if (made && kind->masks != nullptr)
        made = EVP_MD_meth_set_flags(md, EVP_MD_FLAG_XOF);
    if (!made) {
        EVP_MD_meth_free(md);
        return nullptr;
    }
    return md;
}

} // namespace vdengine
