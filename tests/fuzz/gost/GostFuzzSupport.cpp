#include "GostFuzzSupport.h"

#include "GostFuzzKeys.h"
#include "vd_engine.h"

#include <openssl/crypto.h>
#include <openssl/err.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace gostfuzz {

namespace {

// Owned by the binding; plain pointers, so that nothing is left to
// destroy after OpenSSL has gone.
std::array<FixedKey, 3> loadedKeys{};

// The first thing OpenSSL's cleanup at exit runs: static destructors may
// come before or after it, so the engine and the keys are released here.
void releaseBinding()
{
    for (FixedKey& fixed : loadedKeys) {
        EVP_PKEY_free(fixed.key);
        X509_free(fixed.certificate);
        fixed = FixedKey{};
    }
    ENGINE_finish(vd_eng_get_engine());
    vd_eng_unload_engine();
}

bool bind()
{
    if (vd_eng_load_engine() != 1 || ENGINE_init(vd_eng_get_engine()) != 1
        || ENGINE_set_default(vd_eng_get_engine(), 0xFFF7) != 1 || OPENSSL_atexit(releaseBinding) != 1) {
        std::fprintf(stderr, "The engine cannot be bound:\n%s", enginetest::drainErrors().c_str());
        std::abort();
    }
    return true;
}

bool loadFixedKeys()
{
    for (size_t i = 0; i < loadedKeys.size(); ++i) {
        const FixedKeyText& text = kFixedKeyTexts[i];
        Pkey key = enginetest::readPrivateKey(text.keyPem);
        Certificate certificate = enginetest::readCertificate(text.certificatePem);
        if (key == nullptr || certificate == nullptr) {
            std::fprintf(stderr, "The fixed key %s cannot be read:\n%s", text.name, enginetest::drainErrors().c_str());
            std::abort();
        }
        loadedKeys[i] = FixedKey{text.name, key.release(), certificate.release()};
    }
    return true;
}

template <typename T>
Bytes derOf(int (*encode)(const T*, unsigned char**), const T* object)
{
    unsigned char* der = nullptr;
    const int length = object != nullptr ? encode(object, &der) : -1;
    if (length <= 0)
        return {};
    Bytes bytes(der, der + length);
    OPENSSL_free(der);
    return bytes;
}

} // namespace

void bindEngine()
{
    static const bool bound = bind();
    (void)bound;
}

void finding(const char* what)
{
    std::fprintf(stderr, "Finding: %s\n%s", what, enginetest::drainErrors().c_str());
    std::abort();
}

const std::array<FixedKey, 3>& fixedKeys()
{
    bindEngine();
    static const bool loaded = loadFixedKeys();
    (void)loaded;
    return loadedKeys;
}

Bytes privateKeyDer(EVP_PKEY* key)
{
    return derOf(i2d_PrivateKey, key);
}

Bytes publicKeyDer(EVP_PKEY* key)
{
    return derOf(i2d_PUBKEY, key);
}

Bytes certificateDer(X509* certificate)
{
    return derOf(i2d_X509, certificate);
}

Pkey readPublicKeyDer(const Bytes& der)
{
    const unsigned char* cursor = der.data();
    return Pkey(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(der.size())));
}

bool isGostKey(const EVP_PKEY* key)
{
    const int type = key != nullptr ? EVP_PKEY_get_base_id(key) : NID_undef;
    return type == NID_id_GostR3410_2001 || type == NID_id_GostR3410_2012_256 || type == NID_id_GostR3410_2012_512;
}

void clearErrors()
{
    ERR_clear_error();
}

} // namespace gostfuzz
