// The algorithm parameters of GOST public and private keys (RFC 4491,
// RFC 9215): GOST_KEY_PARAMS inside the AlgorithmIdentifier.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace vdengine {

// The key's parameters as a SEQUENCE string, or null with the reason raised.
ASN1_STRING* vd_eng_encode_gost_algor_params(const EVP_PKEY* pkey);
// Makes the EC key of the algorithm's type and parameter set and assigns it
// to the EVP key. 1/0; a foreign key type gives 0 without an error.
int vd_eng_decode_gost_algor_params(EVP_PKEY* pkey, const X509_ALGOR* algorithm);
// The public key decoder of the GOST key types.
int vd_eng_gost_pub_decode(EVP_PKEY* pkey, const X509_PUBKEY* publicKey);

// The digest that goes with a GOST key type (809, 982, 983), else 0.
int vd_eng_gost_digest_nid(int keyType);

} // namespace vdengine
