/*
 * Holds two constant tables, one of parameter sets and one of key types, and answers lookups over
 * them by walking the rows in order. A lookup hands back a pointer into static storage, so the
 * caller never frees it and may keep it, or null when no row matches. The searches by NID, key
 * type, letter and DER bytes all read the same set rows, so one added row becomes visible to each
 * of them. Curve sizes are not stored here; they are asked of the primitives library through the
 * row's curve id. Nothing changes after start-up, so there is no order of calls to keep.
 */
#include "gostkeys/GostParamsetTable.h"

#include "vd_crypt_key.h"

#include <openssl/obj_mac.h>
#include <openssl/objects.h>

#include <cctype>
#include <cstring>

namespace vdengine {

namespace {

using Digest = ParamsDigest;

// RFC 4357 and RFC 7836; the exchange sets and the TC26 256-bit sets B to D
// reuse CryptoPro curves.
constexpr GostParamset kParamsets[] = {
    {NID_id_GostR3410_2001_CryptoPro_A_ParamSet, NID_id_GostR3410_2001, "A", VD_CRYPT_CRYPTOPRO_A, Digest::required},
    {NID_id_GostR3410_2001_CryptoPro_B_ParamSet, NID_id_GostR3410_2001, "B", VD_CRYPT_CRYPTOPRO_B, Digest::required},
    {NID_id_GostR3410_2001_CryptoPro_C_ParamSet, NID_id_GostR3410_2001, "C", VD_CRYPT_CRYPTOPRO_C, Digest::required},
    {NID_id_GostR3410_2001_CryptoPro_XchA_ParamSet, NID_id_GostR3410_2001, "XA", VD_CRYPT_CRYPTOPRO_A,
     Digest::required},
    {NID_id_GostR3410_2001_CryptoPro_XchB_ParamSet, NID_id_GostR3410_2001, "XB", VD_CRYPT_CRYPTOPRO_C,
     Digest::required},
    {NID_id_tc26_gost_3410_2012_256_paramSetA, NID_id_GostR3410_2012_256, "A", VD_CRYPT_TC26_256_A, Digest::allowed},
    {NID_id_tc26_gost_3410_2012_256_paramSetB, NID_id_GostR3410_2012_256, "B", VD_CRYPT_CRYPTOPRO_A,
     Digest::forbidden},
    {NID_id_tc26_gost_3410_2012_256_paramSetC, NID_id_GostR3410_2012_256, "C", VD_CRYPT_CRYPTOPRO_B,
     Digest::forbidden},
    {NID_id_tc26_gost_3410_2012_256_paramSetD, NID_id_GostR3410_2012_256, "D", VD_CRYPT_CRYPTOPRO_C,
     Digest::forbidden},
    {NID_id_tc26_gost_3410_2012_512_paramSetA, NID_id_GostR3410_2012_512, "A", VD_CRYPT_TC26_512_A, Digest::allowed},
    {NID_id_tc26_gost_3410_2012_512_paramSetB, NID_id_GostR3410_2012_512, "B", VD_CRYPT_TC26_512_B, Digest::allowed},
    {NID_id_tc26_gost_3410_2012_512_paramSetC, NID_id_GostR3410_2012_512, "C", VD_CRYPT_TC26_512_C, Digest::allowed},
};

// The last row has no counterpart in kParamsets, so GOST R 34.10-94 has digests here but no sets.
constexpr GostKeyType kKeyTypes[] = {
    {NID_id_GostR3410_2001, NID_id_GostR3411_94, NID_id_GostR3411_94_CryptoProParamSet},
    {NID_id_GostR3410_2012_256, NID_id_GostR3411_2012_256, NID_id_GostR3411_2012_256},
    {NID_id_GostR3410_2012_512, NID_id_GostR3411_2012_512, NID_id_GostR3411_2012_512},
    {NID_id_GostR3410_94, NID_id_GostR3411_94, NID_undef},
};

// Only the text is upper-cased, so the letters in kParamsets must stay in capitals or they would
// never match. Neither pointer may be null.
bool sameIgnoringCase(const char* text, const char* letter)
{
    for (; *text != '\0' && *letter != '\0'; ++text, ++letter)
        if (std::toupper(static_cast<unsigned char>(*text)) != *letter)
            return false;
    // Both strings must end together: "xa" matches "XA", while "x" stops early and is refused.
    return *text == '\0' && *letter == '\0';
}

// The DER of an OBJECT IDENTIFIER: tag, one length byte, the content.
bool isDerOf(const GostParamset& row, const unsigned char* der, size_t length)
{
    const ASN1_OBJECT* oid = OBJ_nid2obj(row.nid);
    const int contentLength = oid != nullptr ? OBJ_length(oid) : 0;
    // The length is checked before any byte of der is read. Up to 127 the DER length fits the
    // single byte compared below; a 7-byte OID, for example, needs exactly 9 bytes of input.
    if (contentLength <= 0 || contentLength > 127 || length != static_cast<size_t>(contentLength) + 2)
        return false;
    return der[0] == V_ASN1_OBJECT && der[1] == contentLength
        && std::memcmp(der + 2, OBJ_get0_data(oid), static_cast<size_t>(contentLength)) == 0;
}

} // namespace

std::span<const GostParamset> vd_eng_gost_paramsets()
{
    return kParamsets;
}

const GostParamset* vd_eng_gost_paramset(int paramset)
{
    for (const GostParamset& row : kParamsets)
        if (row.nid == paramset)
            return &row;
    return nullptr;
}

const GostParamset* vd_eng_find_gost_paramset(int keyType, int paramset)
{
    const GostParamset* row = vd_eng_gost_paramset(paramset);
    return row != nullptr && row->keyType == keyType ? row : nullptr;
}

// The key type is part of the search because letters repeat: "A" names a different set under each
// of the three key types.
const GostParamset* vd_eng_gost_paramset_by_letter(int keyType, const char* letter)
{
    for (const GostParamset& row : kParamsets)
        if (row.keyType == keyType && sameIgnoringCase(letter, row.letter))
            return &row;
    return nullptr;
}

const GostParamset* vd_eng_gost_paramset_by_der(const unsigned char* der, size_t length)
{
    if (der == nullptr)
        return nullptr;
    for (const GostParamset& row : kParamsets)
        if (isDerOf(row, der, length))
            return &row;
    return nullptr;
}

// Any listed set that is not a 512-bit one maps to the 256-bit type, so the 2001 CryptoPro A set
// gives NID_id_GostR3410_2012_256. Zero is left for sets without a row.
int vd_eng_gost2012_key_type(int paramset)
{
    const GostParamset* row = vd_eng_gost_paramset(paramset);
    if (row == nullptr)
        return 0;
    return row->keyType == NID_id_GostR3410_2012_512 ? NID_id_GostR3410_2012_512 : NID_id_GostR3410_2012_256;
}

size_t vd_eng_gost_public_key_length(int paramset)
{
    const GostParamset* row = vd_eng_gost_paramset(paramset);
    return row != nullptr ? vd_crypt_paramset_pubkey_size(row->curveId) : 0;
}

// Searches the sets rather than kKeyTypes, so GOST R 34.10-94 is false here although
// vd_eng_gost_key_type finds it.
bool vd_eng_is_gost_key_type(int keyType)
{
    for (const GostParamset& row : kParamsets)
        if (row.keyType == keyType)
            return true;
    return false;
}

const GostKeyType* vd_eng_gost_key_type(int keyType)
{
    for (const GostKeyType& row : kKeyTypes)
        if (row.nid == keyType)
            return &row;
    return nullptr;
}

} // namespace vdengine
