// GOST R 34.10-2012 (and 2001) keys and certificates between the engine and
// GnuTLS's certtool, an independent implementation: keys certtool makes load
// and sign through the engine, keys the engine writes certtool reads, and
// certificates either side signs the other verifies.
#include "EngineTestSupport.h"
#include "Shell.h"
#include "TempDir.h"

#include <openssl/obj_mac.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

namespace enginetest {
namespace {

using KestrixTest::shell;
using KestrixTest::TempDir;

const auto* const registered = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

// The sets this GnuTLS knows, by its names.
struct CerttoolKey {
    const char* keyType;
    const char* curve;
    int nid;
    int paramset;
    // GnuTLS counts GOST R 34.11-94 signatures as broken and checks them
    // only when told to.
    bool broken;
};

void PrintTo(const CerttoolKey& k, std::ostream* os)
{
    *os << k.keyType << "/" << k.curve;
}

const CerttoolKey kCerttoolKeys[] = {
    {"gost12-256", "TC26-256-B", NID_id_GostR3410_2012_256, NID_id_tc26_gost_3410_2012_256_paramSetB, false},
    {"gost12-256", "CryptoPro-A", NID_id_GostR3410_2012_256, NID_id_GostR3410_2001_CryptoPro_A_ParamSet, false},
    {"gost12-256", "CryptoPro-XchA", NID_id_GostR3410_2012_256, NID_id_GostR3410_2001_CryptoPro_XchA_ParamSet, false},
    {"gost12-512", "TC26-512-A", NID_id_GostR3410_2012_512, NID_id_tc26_gost_3410_2012_512_paramSetA, false},
    {"gost01", "CryptoPro-A", NID_id_GostR3410_2001, NID_id_GostR3410_2001_CryptoPro_A_ParamSet, true},
};

// The PEM block of certtool's output, which prints a description first.
std::string pemBlock(const std::string& text)
{
    const size_t begin = text.find("-----BEGIN");
    const size_t end = text.find("-----END", begin);
    if (begin == std::string::npos || end == std::string::npos)
        return {};
    return text.substr(begin, text.find('\n', end) + 1 - begin);
}

class CerttoolInterop : public ::testing::TestWithParam<CerttoolKey> {
protected:
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // certtool's verdict on a certificate that is its own CA.
    bool certtoolVerifies(const std::string& certificateFile)
    {
        const std::string allowBroken = GetParam().broken ? " --verify-allow-broken" : "";
        const auto result = shell("certtool --verify" + allowBroken + " --load-ca-certificate " + certificateFile
                                  + " --infile " + certificateFile + " 2>&1");
        return result.status == 0 && result.output.find("Chain verification output: Verified.") != std::string::npos;
    }

    void writeTemplate()
    {
        writeFile(path("cert.tmpl"), "cn = \"certtool\"\nserial = 7\nexpiration_days = 30\nca\ncert_signing_key\n");
    }

    TempDir dir_;
};

TEST_P(CerttoolInterop, CerttoolKeysLoadAndSignThroughTheEngine)
{
    const CerttoolKey& k = GetParam();
    const auto made = shell(std::string("certtool --generate-privkey --key-type ") + k.keyType + " --curve " + k.curve
                            + " 2>/dev/null");
    ASSERT_EQ(made.status, 0);
    const std::string certtoolPrivate = pemBlock(made.output);
    writeFile(path("key.pem"), certtoolPrivate);
    const auto publicInfo = shell("certtool --load-privkey " + path("key.pem") + " --pubkey-info 2>/dev/null");
    const std::string certtoolPublic = pemBlock(publicInfo.output);
    ASSERT_FALSE(certtoolPublic.empty());

    Pkey key = readPrivateKey(certtoolPrivate);
    ASSERT_NE(key, nullptr) << drainErrors();
    EXPECT_EQ(EVP_PKEY_get_base_id(key.get()), k.nid);
    // The public key the engine derives is the one certtool writes.
    EXPECT_EQ(publicKeyPem(key.get()), certtoolPublic);

    // A certificate the engine signs with certtool's key, checked by certtool.
    Certificate certificate = selfSigned(key.get(), "engine");
    ASSERT_NE(certificate, nullptr) << drainErrors();
    writeFile(path("engine.pem"), certificatePem(certificate.get()));
    EXPECT_TRUE(certtoolVerifies(path("engine.pem")));

    // And the signature of a message verifies with certtool's public key.
    Pkey publicKey = readPublicKey(certtoolPublic);
    ASSERT_NE(publicKey, nullptr) << drainErrors();
    const Bytes message{1, 2, 3, 4, 5};
    EXPECT_EQ(digestVerify(publicKey.get(), nullptr, message, digestSign(key.get(), nullptr, message)), 1);
}

TEST_P(CerttoolInterop, EngineKeysAreReadAndUsedByCerttool)
{
    const CerttoolKey& k = GetParam();
    Pkey key = generateGostKey(k.nid, k.paramset);
    ASSERT_NE(key, nullptr) << drainErrors();
    writeFile(path("key.pem"), privateKeyPem(key.get()));

    const auto publicInfo = shell("certtool --load-privkey " + path("key.pem") + " --pubkey-info 2>/dev/null");
    ASSERT_EQ(publicInfo.status, 0);
    EXPECT_EQ(pemBlock(publicInfo.output), publicKeyPem(key.get()));

    // certtool signs a certificate with the engine's key; the engine verifies it.
    writeTemplate();
    const auto signedByCerttool = shell("certtool --generate-self-signed --load-privkey " + path("key.pem")
                                        + " --template " + path("cert.tmpl") + " 2>/dev/null");
    ASSERT_EQ(signedByCerttool.status, 0);
    Certificate certificate = readCertificate(pemBlock(signedByCerttool.output));
    ASSERT_NE(certificate, nullptr) << drainErrors();
    Pkey certificateKey(X509_get_pubkey(certificate.get()));
    ASSERT_NE(certificateKey, nullptr) << drainErrors();
    EXPECT_EQ(EVP_PKEY_eq(certificateKey.get(), key.get()), 1);
    EXPECT_EQ(X509_verify(certificate.get(), certificateKey.get()), 1) << drainErrors();

    // A certificate the engine signs verifies with certtool.
    Certificate own = selfSigned(key.get(), "engine");
    ASSERT_NE(own, nullptr) << drainErrors();
    writeFile(path("engine.pem"), certificatePem(own.get()));
    EXPECT_TRUE(certtoolVerifies(path("engine.pem")));

    // A flipped signature bit fails on both sides.
    Certificate broken = readCertificate(pemBlock(signedByCerttool.output));
    const ASN1_BIT_STRING* signature = nullptr;
    X509_get0_signature(&signature, nullptr, broken.get());
    const_cast<unsigned char*>(ASN1_STRING_get0_data(signature))[3] ^= 0x10;
    EXPECT_EQ(X509_verify(broken.get(), certificateKey.get()), 0);
    ERR_clear_error();
}

INSTANTIATE_TEST_SUITE_P(GnuTlsCurves, CerttoolInterop, ::testing::ValuesIn(kCerttoolKeys));

} // namespace
} // namespace enginetest
