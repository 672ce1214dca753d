// Owners of the OpenSSL objects that the certificate helpers make or hand
// over: each frees its object with OpenSSL's own call.
#pragma once

#include <memory>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace Kestrix {

template <typename T, auto Free>
struct OpensslFree {
    void operator()(T* object) const noexcept { Free(object); }
};

template <typename T, auto Free>
using OpensslOwner = std::unique_ptr<T, OpensslFree<T, Free>>;

using BioOwner = OpensslOwner<BIO, BIO_free_all>;
using BignumOwner = OpensslOwner<BIGNUM, BN_free>;
using EvpPkeyOwner = OpensslOwner<EVP_PKEY, EVP_PKEY_free>;
using Pkcs7Owner = OpensslOwner<PKCS7, PKCS7_free>;
using X509Owner = OpensslOwner<X509, X509_free>;
using X509PubkeyOwner = OpensslOwner<X509_PUBKEY, X509_PUBKEY_free>;
using X509ReqOwner = OpensslOwner<X509_REQ, X509_REQ_free>;
using X509StoreOwner = OpensslOwner<X509_STORE, X509_STORE_free>;

} // namespace Kestrix
