// Shared helpers of the engine tests: the engine loaded as the default for
// a whole test program, the error queue, PEM texts and GOST keys.
#pragma once

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include "OpensslOwners.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace enginetest {

using Bytes = std::vector<unsigned char>;

using KestrixTest::Certificate;
using KestrixTest::Pkey;
using KestrixTest::PkeyCtx;

// Loads, initialises and sets the engine as the default (mask 0xFFF7) for
// the whole test program; finishes and unloads it at the end.
class EngineEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;
};

// The reason code of the oldest error on the queue from the given library
// (0 when there is none), and the whole queue as text; both empty it.
int firstReason(int library);
std::string drainErrors();

// A GOST key of the type (979, 980, 811) on the parameter set, made through
// EVP_PKEY_keygen with the engine.
Pkey generateGostKey(int keyType, int paramset);

std::string privateKeyPem(EVP_PKEY* key);
std::string publicKeyPem(EVP_PKEY* key);
Pkey readPrivateKey(const std::string& pem);
Pkey readPublicKey(const std::string& pem);
std::string printPrivate(EVP_PKEY* key);

// A self-signed certificate with the key's default digest.
Certificate selfSigned(EVP_PKEY* key, const std::string& commonName);
std::string certificatePem(X509* certificate);
Certificate readCertificate(const std::string& pem);

// EVP_PKEY_derive of the key with the peer and the UKM (and, for KEG, the
// cipher); empty on failure.
Bytes derive(EVP_PKEY* key, EVP_PKEY* peer, const Bytes& ukm, const char* cipher = nullptr);

// Key transport: EVP_PKEY_encrypt to the recipient with string controls,
// and EVP_PKEY_decrypt (with the "cipher" control when given); empty on
// failure.
Bytes transport(EVP_PKEY* recipient, const Bytes& key,
                const std::vector<std::pair<std::string, std::string>>& options = {});
Bytes receive(EVP_PKEY* recipient, const Bytes& transported, const char* cipher = nullptr);

// Signs and verifies with EVP_DigestSign / EVP_DigestVerify and the given
// digest (null: the key's default).
Bytes digestSign(EVP_PKEY* key, const EVP_MD* md, const Bytes& message);
int digestVerify(EVP_PKEY* key, const EVP_MD* md, const Bytes& message, const Bytes& signature);

Bytes fromHex(const std::string& hex);
std::string toHex(const Bytes& bytes);

void writeFile(const std::string& path, const std::string& contents);
std::string readFile(const std::string& path);

} // namespace enginetest
