#include "binding/Methods.h"

#include "gostkeys/GostParamsetTable.h"
#include "keys/PkeyDispatch.h"

#include <openssl/obj_mac.h>

namespace vdengine {

namespace {

bool isGostSignatureType(int nid)
{
    return vd_eng_is_gost_key_type(nid);
}

bool isGostMacType(int nid)
{
    return nid == NID_id_Gost28147_89_MAC || nid == NID_gost_mac_12 || nid == NID_kuznyechik_mac
        || nid == NID_magma_mac;
}

// OpenSSL's own method of the type, under its own pem string and flags.
// OpenSSL 3 looks a provider key's legacy method up by each name of its key
// manager ("RSA", "rsaEncryption", "1.2.840.113549.1.1.1"): a copy answering
// to a second of those names makes the lookup ambiguous, so that no context
// could be made for any provider key of the type. The flags decide what the
// library writes (an RSA signature algorithm carries NULL parameters).
EVP_PKEY_ASN1_METHOD* copyLibraryAsn1(int nid, const char* info)
{
    const EVP_PKEY_ASN1_METHOD* library = EVP_PKEY_asn1_find(nullptr, nid);
    int flags = 0;
    const char* pemString = nullptr;
    if (library == nullptr
        || !EVP_PKEY_asn1_get0_info(nullptr, nullptr, &flags, nullptr, &pemString, library))
        return nullptr;
    EVP_PKEY_ASN1_METHOD* method = EVP_PKEY_asn1_new(nid, flags & ~ASN1_PKEY_DYNAMIC, pemString, info);
    if (method != nullptr)
        EVP_PKEY_asn1_copy(method, library);
    return method;
}

} // namespace

int vd_eng_new_asn1_meth(int nid, EVP_PKEY_ASN1_METHOD** method, const char* pemString, const char* info)
{
    if (method == nullptr)
        return 0;
    *method = nullptr;
    if (nid == EVP_PKEY_RSA || nid == EVP_PKEY_EC) {
        *method = copyLibraryAsn1(nid, info);
        return *method != nullptr ? 1 : 0;
    }
    if (!isGostSignatureType(nid) && !isGostMacType(nid))
        return 0;
    EVP_PKEY_ASN1_METHOD* made = EVP_PKEY_asn1_new(nid, 0, pemString, info);
    if (made == nullptr)
        return 0;
    if (isGostSignatureType(nid))
        vd_eng_fill_gost_asn1_meth(made, nid);
    else
        vd_eng_fill_mac_asn1_meth(made);
    *method = made;
    return 1;
}

int vd_eng_new_pkey_meth(int nid, EVP_PKEY_METHOD** method, int flags)
{
    if (method == nullptr)
        return 0;
    *method = nullptr;
    if (!isGostSignatureType(nid) && !isGostMacType(nid) && nid != EVP_PKEY_RSA && nid != EVP_PKEY_EC)
        return 0;
    if (nid == EVP_PKEY_RSA)
        flags |= EVP_PKEY_FLAG_AUTOARGLEN;
    EVP_PKEY_METHOD* made = EVP_PKEY_meth_new(nid, flags);
    if (made == nullptr)
        return 0;

    if (isGostSignatureType(nid)) {
        vd_eng_fill_gost_pkey_meth(made, nid);
    } else if (isGostMacType(nid)) {
        vd_eng_fill_mac_pkey_meth(made, nid);
    } else {
        const EVP_PKEY_METHOD* library = EVP_PKEY_meth_find(nid);
        if (library == nullptr) {
            EVP_PKEY_meth_free(made);
            return 0;
        }
        EVP_PKEY_meth_copy(made, library);
        int (*signInit)(EVP_PKEY_CTX*) = nullptr;
        PkeySignFunction sign = nullptr;
        EVP_PKEY_meth_get_sign(library, &signInit, &sign);
        EVP_PKEY_meth_set_sign(made, signInit, vd_eng_pkey_sign);
        if (nid == EVP_PKEY_RSA) {
            int (*decryptInit)(EVP_PKEY_CTX*) = nullptr;
            PkeyDecryptFunction decrypt = nullptr;
            EVP_PKEY_meth_get_decrypt(library, &decryptInit, &decrypt);
            EVP_PKEY_meth_set_decrypt(made, decryptInit, vd_eng_pkey_decrypt);
            vd_eng_store_library_rsa(sign, decrypt);
        } else {
            vd_eng_store_library_ec(sign);
        }
    }
    *method = made;
    return 1;
}

} // namespace vdengine
