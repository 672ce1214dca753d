/*
 * Adds to the common cipher path what the block modes and CTR-ACPKM need: a section size, an
 * original IV and a key tree. A key set by the caller goes into both the tree and the base key
 * copy. The TLSTREE control then derives a record key from the tree and replaces the base key
 * alone, so the next data starts a new library context with that record's key and IV. The tree
 * therefore has to outlive the base class's key copy.
 */
#include "symmetric/Gost3412Crypter.h"

#include "symmetric/AlgorithmSupport.h"
#include "base/CryptHandle.h"
#include "base/MakeNothrow.h"
#include "base/XtengErrors.h"
#include "vd_crypt_modes.h"

#include <openssl/obj_mac.h>

#include <cstring>

namespace vdengine {

namespace {

// UKM bytes after the IV: written as zeros and skipped when read.
constexpr size_t kUkmTail = 8;

bool isMagma(int nid)
{
    // The range test relies on OpenSSL numbering the Magma modes from ecb to cfb in a row; the
    // ACPKM mode lies outside it.
    return nid == NID_magma_ctr_acpkm || (nid >= NID_magma_ecb && nid <= NID_magma_cfb);
}

uint64_t defaultSection(int nid)
{
    switch (nid) {
    case NID_magma_ctr_acpkm: return 1024;
    case NID_kuznyechik_ctr_acpkm: return 4096;
    default: return 0;
    }
}

} // namespace

Gost3412Crypter::Gost3412Crypter(EVP_CIPHER_CTX* ctx, const CipherRow& row)
    : Crypter(ctx, row), sectionSize_(defaultSection(row.nid))
{
}

std::unique_ptr<Crypter> Gost3412Crypter::create(EVP_CIPHER_CTX* ctx, const CipherRow& row)
{
    vd_crypt_ctx* handle = vd_eng_get0_crypt();
    if (handle == nullptr)
        return nullptr;
    std::unique_ptr<Gost3412Crypter> crypter = makeNothrow<Gost3412Crypter>(ctx, row);
    if (crypter == nullptr)
        return nullptr;
    // Made here and not in the constructor so that a failure can be returned. Later methods use
    // the tree without a null check, so neither create nor clone hands out a crypter without one.
    crypter->keyTree_ = vd_eng_new_keytree(handle);
    if (crypter->keyTree_ == nullptr)
        return nullptr;
    return crypter;
}

std::unique_ptr<Crypter> Gost3412Crypter::clone(EVP_CIPHER_CTX* destination) const
{
    std::unique_ptr<Gost3412Crypter> copy = makeNothrow<Gost3412Crypter>(destination, row_);
    if (copy == nullptr)
        return nullptr;
    copy->sectionSize_ = sectionSize_;
    // cloneInto carries only the base key or the library context, so the tree is duplicated
    // separately.
    copy->keyTree_ = vd_eng_dup_keytree(keyTree_.get());
    if (copy->keyTree_ == nullptr || !cloneInto(*copy))
        return nullptr;
    return copy;
}

bool Gost3412Crypter::acpkm() const
{
    return nid() == NID_magma_ctr_acpkm || nid() == NID_kuznyechik_ctr_acpkm;
}

int Gost3412Crypter::libraryType() const
{
    return isMagma(nid()) ? VD_CRYPT_MAGMA : VD_CRYPT_KUZNYECHIK;
}

void Gost3412Crypter::modeParams(vd_crypt_cipher_params& params) const
{
    Crypter::modeParams(params);
    params.meshing = acpkm() ? VD_CRYPT_MESH_ACPKM : VD_CRYPT_MESH_DEFAULT;
    params.section_size = sectionSize_;
}

// Keeps the caller's key as the root of the tree. controlTlsTree goes to setBaseKey directly,
// because coming through here would replace that root with a record key.
int Gost3412Crypter::setKey(const unsigned char* key)
{
    const vd_crypt_keytree_masks& masks = isMagma(nid()) ? kMagmaTlsTreeMasks : kKuznyechikTlsTreeMasks;
    vd_crypt_keytree_clear(keyTree_.get());
    const int status = vd_crypt_keytree_set_key(keyTree_.get(), key, kCipherKeyLength, &masks);
    if (status != VD_CRYPT_OK) {
        XTENG_RAISE_STATUS(status);
        return 0;
    }
    return setBaseKey(key);
}

int Gost3412Crypter::init(const unsigned char* key, const unsigned char* iv)
{
    // Leaves out the case that Crypter::init refuses, a new IV without a key on a started context,
    // so the original IV does not change on that error.
    if (iv != nullptr && (key != nullptr || !initialised()))
        std::memcpy(originalIv(), iv, ivLength());
    return Crypter::init(key, iv);
}

int Gost3412Crypter::controlSection(int p1, void* p2)
{
    if (!acpkm()) {
        XTENG_RAISE(xteng::function_not_permitted);
        return 0;
    }
    if (p1 != 0 && p2 == nullptr) {
        // Takes effect when the next library context is built. Going through unsigned avoids sign
        // extension: -1 becomes 4294967295, not the largest 64-bit value.
        sectionSize_ = static_cast<uint64_t>(static_cast<unsigned>(p1));
        return 1;
    }
    if (p1 == 0 && p2 != nullptr) {
        *static_cast<uint64_t*>(p2) = sectionSize_;
        return 1;
    }
    XTENG_RAISE(ERR_R_PASSED_INVALID_ARGUMENT);
    return 0;
}

int Gost3412Crypter::controlTlsTree(int p1, void* p2)
{
    if (p2 == nullptr || (p1 != 0 && p1 != 1)) {
        XTENG_RAISE(ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    // p2 points to eight big-endian bytes, and p1 is taken off them: bytes holding 5 with p1 of 1
    // give sequence number 4.
    const uint64_t sequence = vd_eng_read_be64(static_cast<const unsigned char*>(p2)) - static_cast<uint64_t>(p1);
    unsigned char key[kGostKeySize];
    const int status = vd_crypt_keytree_derive(keyTree_.get(), sequence, key, sizeof key);
    if (status != VD_CRYPT_OK) {
        XTENG_RAISE_STATUS(status);
        return 0;
    }
    const int result = setBaseKey(key);
    vd_eng_overwrite_random(key, sizeof key);
    // The record's IV: the original IV plus the sequence number, big-endian.
    const unsigned char* original = originalIv();
    unsigned char* current = currentIv();
    // Added from the last byte up. With an original IV ending 00 FF and sequence 2, the last byte
    // sums to 0x101, so 01 is stored and 1 carried, and the ending becomes 01 01. A carry out of
    // the first byte is dropped.
    uint64_t carry = sequence;
    for (size_t i = ivLength(); i-- > 0;) {
        const uint64_t sum = original[i] + (carry & 0xFF);
        current[i] = static_cast<unsigned char>(sum);
        carry = (carry >> 8) + (sum >> 8);
    }
    return result;
}

int Gost3412Crypter::control(int type, int p1, void* p2)
{
    switch (type) {
    case EVP_CTRL_KEY_MESH: return controlSection(p1, p2);
    case EVP_CTRL_TLSTREE: return controlTlsTree(p1, p2);
    default: XTENG_RAISE(kUnknownControlReason); return -1;
    }
}

int Gost3412Crypter::paramsToAsn1(ASN1_TYPE* params)
{
    unsigned char ukm[EVP_MAX_IV_LENGTH + kUkmTail] = {};
    // The original IV is used because TLSTREE overwrites the current one.
    std::memcpy(ukm, originalIv(), ivLength());
    return vd_eng_set_2015_params(params, ukm, ivLength() + kUkmTail);
}

int Gost3412Crypter::asn1ToParams(ASN1_TYPE* params)
{
    // No usable SEQUENCE or a started context gives -1; content that does not parse or has the
    // wrong UKM length gives 0.
    const ASN1_STRING* sequence = parameterSequence(params);
    if (sequence == nullptr)
        return -1;
    Cipher2015ParamsPtr gost = vd_eng_read_2015_params(sequence, ivLength() + kUkmTail);
    if (gost == nullptr)
        return 0;
    std::memcpy(currentIv(), ASN1_STRING_get0_data(gost->ukm), ivLength());
    std::memcpy(originalIv(), ASN1_STRING_get0_data(gost->ukm), ivLength());
    return 1;
}

} // namespace vdengine
