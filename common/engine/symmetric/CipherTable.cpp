/*
 * Describes the engine's ciphers as constant rows and derives from a row what EVP has to be told
 * about it. Code that holds only an NID gets back to its row through the lookup, and the flags are
 * computed from the row's mode, padding and family instead of being stored. Everything here is
 * constant, so no call order matters.
 */
#include "symmetric/CipherTable.h"

#include "vd_crypt.h"

#include <openssl/obj_mac.h>

namespace vdengine {

namespace {

// The lowest OpenSSL_version_num() at which a row is registered: a library reporting 0x1010100f
// passes kGate111 but not kGate300.
constexpr unsigned long kGate100 = 0x10000001UL;
constexpr unsigned long kGate110 = 0x10100001UL;
constexpr unsigned long kGate111 = 0x10101008UL;
constexpr unsigned long kGate300 = 0x30000000UL;

constexpr auto kGost89 = CrypterFamily::gost89;
constexpr auto kGost3412 = CrypterFamily::gost3412;
constexpr auto kOmac = CrypterFamily::gost3412Omac;

// Every cipher: a custom IV, init on every EVP init, EVP_CTRL_INIT and
// EVP_CTRL_COPY.
constexpr unsigned long kCommonFlags =
    EVP_CIPH_CUSTOM_IV | EVP_CIPH_ALWAYS_CALL_INIT | EVP_CIPH_CTRL_INIT | EVP_CIPH_CUSTOM_COPY;

} // namespace

// Block size 1 marks the modes that take input of any length. The EVP mode and the library mode
// may differ: gost89_cnt is OFB to EVP but CNT to the library. The array size must equal the
// number of rows, since a missing row would be zero-filled, with NID 0 and a gate that every
// version passes.
const std::array<CipherRow, 19> kCipherTable{{
    {NID_id_Gost28147_89, EVP_CIPH_CFB_MODE, 1, 8, false, kGate100, kGost89, VD_CRYPT_MODE_CFB},
    {NID_gost89_cnt, EVP_CIPH_OFB_MODE, 1, 8, false, kGate100, kGost89, VD_CRYPT_MODE_CNT},
    {NID_gost89_cnt_12, EVP_CIPH_OFB_MODE, 1, 8, false, kGate110, kGost89, VD_CRYPT_MODE_CNT},
    {NID_gost89_cbc, EVP_CIPH_CBC_MODE, 8, 8, true, kGate110, kGost89, VD_CRYPT_MODE_CBC},
    {NID_gost89_ecb, EVP_CIPH_ECB_MODE, 8, 0, true, kGate110, kGost89, VD_CRYPT_MODE_ECB},
    {NID_kuznyechik_ecb, EVP_CIPH_ECB_MODE, 16, 0, true, kGate110, kGost3412, VD_CRYPT_MODE_ECB},
    {NID_kuznyechik_cbc, EVP_CIPH_CBC_MODE, 16, 16, true, kGate110, kGost3412, VD_CRYPT_MODE_CBC},
    {NID_kuznyechik_ofb, EVP_CIPH_OFB_MODE, 1, 16, false, kGate110, kGost3412, VD_CRYPT_MODE_OFB},
    {NID_kuznyechik_cfb, EVP_CIPH_CFB_MODE, 1, 16, false, kGate110, kGost3412, VD_CRYPT_MODE_CFB},
    {NID_kuznyechik_ctr, EVP_CIPH_CTR_MODE, 1, 8, false, kGate110, kGost3412, VD_CRYPT_MODE_CTR},
    {NID_kuznyechik_ctr_acpkm, EVP_CIPH_CTR_MODE, 1, 8, false, kGate111, kGost3412, VD_CRYPT_MODE_CTR},
    {NID_kuznyechik_ctr_acpkm_omac, EVP_CIPH_CTR_MODE, 1, 16, false, kGate300, kOmac, VD_CRYPT_MODE_CTR},
    {NID_magma_ecb, EVP_CIPH_ECB_MODE, 8, 0, true, kGate111, kGost3412, VD_CRYPT_MODE_ECB},
    {NID_magma_cbc, EVP_CIPH_CBC_MODE, 8, 8, true, kGate111, kGost3412, VD_CRYPT_MODE_CBC},
    {NID_magma_ofb, EVP_CIPH_OFB_MODE, 1, 8, false, kGate111, kGost3412, VD_CRYPT_MODE_OFB},
    {NID_magma_cfb, EVP_CIPH_CFB_MODE, 1, 8, false, kGate111, kGost3412, VD_CRYPT_MODE_CFB},
    {NID_magma_ctr, EVP_CIPH_CTR_MODE, 1, 4, false, kGate111, kGost3412, VD_CRYPT_MODE_CTR},
    {NID_magma_ctr_acpkm, EVP_CIPH_CTR_MODE, 1, 4, false, kGate111, kGost3412, VD_CRYPT_MODE_CTR},
    {NID_magma_ctr_acpkm_omac, EVP_CIPH_CTR_MODE, 1, 12, false, kGate300, kOmac, VD_CRYPT_MODE_CTR},
}};

// Each alias points to a short name, not to a method, so it resolves only while that name is in
// the table.
const std::array<CipherAlias, 5> kCipherAliases{{
    {"gost28147-cfb", SN_id_Gost28147_89},
    {"gost28147-paramset_z-cbc", SN_gost89_cbc},
    {"gost28147-paramset_a-cnt", SN_gost89_cnt},
    {"gost28147-paramset_z-cnt", SN_gost89_cnt_12},
    {"gost28147-paramset_z-ecb", SN_gost89_ecb},
}};

const CipherRow* vd_eng_cipher_row(int nid)
{
    for (const CipherRow& row : kCipherTable)
        if (row.nid == nid)
            return &row;
    return nullptr;
}

// The mode occupies its own bits of the flags word, so it can be OR-ed in: kuznyechik_ctr gives
// 0x5 | 0x470 | 0x100 = 0x575.
unsigned long vd_eng_cipher_flags(const CipherRow& row)
{
    unsigned long flags = static_cast<unsigned long>(row.evpMode) | kCommonFlags;
    if (!row.padding)
        flags |= EVP_CIPH_NO_PADDING;
    // With the custom-cipher flag EVP leaves buffering to do_cipher, reads its result as a byte
    // count and calls it with null input at the final step.
    if (row.family == CrypterFamily::gost3412Omac)
        flags |= EVP_CIPH_FLAG_CUSTOM_CIPHER | EVP_CIPH_FLAG_CIPHER_WITH_MAC;
    return flags;
}

} // namespace vdengine
