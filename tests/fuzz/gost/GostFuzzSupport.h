// What the GOST fuzz targets share: the engine bound as OpenSSL's default
// once per process, a broken expectation reported as a crash, a reader of
// the fields an input is cut into, and the fixed keys the seeds were made
// for.
#pragma once

#include "EngineTestSupport.h"
#include "base/OsslPtr.h"

#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace gostfuzz {

using enginetest::Bytes;
using enginetest::Certificate;
using enginetest::Pkey;
using enginetest::PkeyCtx;
using BioPtr = vdengine::OsslPtr<BIO, BIO_free>;
using CipherCtxPtr = vdengine::OsslPtr<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;
using CmsPtr = vdengine::OsslPtr<CMS_ContentInfo, CMS_ContentInfo_free>;

// Loads, initialises and sets the engine as the default (mask 0xFFF7) on
// the first call; it is finished and unloaded as OpenSSL's cleanup at exit
// begins. Aborts when it cannot be bound.
void bindEngine();

// An expectation the input broke: printed with OpenSSL's error queue, then
// abort(), which libFuzzer and the seed replay both report as a crash.
[[noreturn]] void finding(const char* what);

// The key pairs the seeds were made for, each with a self-signed
// certificate: GOST R 34.10-2012 256 (paramSetA), 512 (paramSetA) and
// GOST R 34.10-2001 (CryptoPro-A), in that order. They belong to the
// engine's binding and stay until the process ends.
struct FixedKey {
    const char* name;
    EVP_PKEY* key;
    X509* certificate;
};
const std::array<FixedKey, 3>& fixedKeys();

// DER of a key or certificate; empty when it cannot be written.
Bytes privateKeyDer(EVP_PKEY* key);
Bytes publicKeyDer(EVP_PKEY* key);
Bytes certificateDer(X509* certificate);
Pkey readPublicKeyDer(const Bytes& der);

// Whether the key is of one of the three GOST R 34.10 signature types.
bool isGostKey(const EVP_PKEY* key);

// Empties OpenSSL's error queue, as every run ends.
void clearErrors();

} // namespace gostfuzz
