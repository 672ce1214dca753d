// The GOST ASN.1 structures of key parameters, key transport and cipher
// parameters (RFC 4357, RFC 4490, RFC 4491, RFC 9189), with their DER
// functions.
#pragma once

#include <openssl/asn1.h>
#include <openssl/x509.h>

struct GOST_KEY_PARAMS {
    ASN1_OBJECT* key_params;
    ASN1_OBJECT* hash_alg;
    ASN1_OBJECT* cipher_params;
};

struct GOST_KEY_INFO {
    // The wrapped key and, in imit, the MAC that unwrapping checks.
    ASN1_OCTET_STRING* encrypted_key;
    ASN1_OCTET_STRING* imit;
};

struct GOST_KEY_AGREEMENT_INFO {
    ASN1_OBJECT* cipher;
    X509_PUBKEY* ephem_key;
    // Carries the UKM of the key agreement in the RFC 4490 structure.
    ASN1_OCTET_STRING* eph_iv;
};

struct GOST_KEY_TRANSPORT {
    GOST_KEY_INFO* key_info;
    GOST_KEY_AGREEMENT_INFO* key_agreement_info;
};

struct GOST_CIPHER_PARAMS {
    ASN1_OCTET_STRING* iv;
    ASN1_OBJECT* enc_param_set;
};

struct GOST2015_CIPHER_PARAMS {
    ASN1_OCTET_STRING* ukm;
};

struct GOST_CLIENT_KEY_EXCHANGE_PARAMS {
    GOST_KEY_TRANSPORT* gkt;
};

struct MASKED_GOST_KEY {
    // The masked number followed by its masks, as little-endian chunks of 32 or 64 bytes. Private
    // key decoding rejects an empty string or a partial chunk.
    ASN1_OCTET_STRING* masked_priv_key;
    ASN1_OCTET_STRING* public_key;
};

struct PSKeyTransport_gost {
    ASN1_OCTET_STRING* psexp;
    X509_PUBKEY* ephem_key;
    ASN1_OCTET_STRING* ukm;
};

// Each macro declares new, free, d2i and i2d functions named after the struct; private key
// decoding uses MASKED_GOST_KEY_free as a deleter, which also releases the members.
DECLARE_ASN1_FUNCTIONS(GOST_KEY_PARAMS)
DECLARE_ASN1_FUNCTIONS(GOST_KEY_INFO)
DECLARE_ASN1_FUNCTIONS(GOST_KEY_AGREEMENT_INFO)
DECLARE_ASN1_FUNCTIONS(GOST_KEY_TRANSPORT)
DECLARE_ASN1_FUNCTIONS(GOST_CIPHER_PARAMS)
DECLARE_ASN1_FUNCTIONS(GOST2015_CIPHER_PARAMS)
DECLARE_ASN1_FUNCTIONS(GOST_CLIENT_KEY_EXCHANGE_PARAMS)
DECLARE_ASN1_FUNCTIONS(MASKED_GOST_KEY)
DECLARE_ASN1_FUNCTIONS(PSKeyTransport_gost)
