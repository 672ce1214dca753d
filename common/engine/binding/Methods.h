// The builders of the engine's pkey-asn1 and pkey methods, by key type.
#pragma once

#include <openssl/evp.h>

namespace vdengine {

int vd_eng_new_asn1_meth(int nid, EVP_PKEY_ASN1_METHOD** method, const char* pemString, const char* info);
int vd_eng_new_pkey_meth(int nid, EVP_PKEY_METHOD** method, int flags);

// The operations of each kind, filled into a new method.
void vd_eng_fill_gost_asn1_meth(EVP_PKEY_ASN1_METHOD* method, int nid);
void vd_eng_fill_gost_pkey_meth(EVP_PKEY_METHOD* method, int nid);
void vd_eng_fill_mac_asn1_meth(EVP_PKEY_ASN1_METHOD* method);
void vd_eng_fill_mac_pkey_meth(EVP_PKEY_METHOD* method, int nid);

} // namespace vdengine
