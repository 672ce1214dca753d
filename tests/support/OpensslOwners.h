// Owners of the OpenSSL objects that tests and the test token module make:
// each frees its object with OpenSSL's own call.
#pragma once

#include <memory>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/ui.h>
#include <openssl/x509.h>

namespace KestrixTest {

// The freeing function is part of the type rather than a stored pointer, so the deleter has no
// state. With auto it may have any signature that takes the object, such as BIO_free, which
// returns an int.
template <typename T, auto Free>
struct OpensslFree {
    // unique_ptr calls this only for a non-null pointer. For counted objects such as X509 or
    // EVP_PKEY it drops one reference, so an owner must hold a reference of its own.
    void operator()(T* object) const { Free(object); }
};

// Bio, for one, becomes std::unique_ptr<BIO, OpensslFree<BIO, BIO_free>>.
template <typename T, auto Free>
using OpensslOwner = std::unique_ptr<T, OpensslFree<T, Free>>;

using Asn1Object = OpensslOwner<ASN1_OBJECT, ASN1_OBJECT_free>;
using Asn1Type = OpensslOwner<ASN1_TYPE, ASN1_TYPE_free>;
using Bignum = OpensslOwner<BIGNUM, BN_free>;
using Bio = OpensslOwner<BIO, BIO_free>;
using BnCtx = OpensslOwner<BN_CTX, BN_CTX_free>;
using Certificate = OpensslOwner<X509, X509_free>;
using CertificateRequest = OpensslOwner<X509_REQ, X509_REQ_free>;
using CipherCtx = OpensslOwner<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;
using EcGroup = OpensslOwner<EC_GROUP, EC_GROUP_free>;
using EcPoint = OpensslOwner<EC_POINT, EC_POINT_free>;
using EcdsaSig = OpensslOwner<ECDSA_SIG, ECDSA_SIG_free>;
using MdCtx = OpensslOwner<EVP_MD_CTX, EVP_MD_CTX_free>;
using OctetString = OpensslOwner<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free>;
using ParamBuild = OpensslOwner<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>;
using Params = OpensslOwner<OSSL_PARAM, OSSL_PARAM_free>;
using Pkey = OpensslOwner<EVP_PKEY, EVP_PKEY_free>;
using PkeyCtx = OpensslOwner<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using UiMethod = OpensslOwner<UI_METHOD, UI_destroy_method>;

} // namespace KestrixTest
