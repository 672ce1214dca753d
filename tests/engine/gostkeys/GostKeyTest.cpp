// GOST R 34.10 keys through OpenSSL's ordinary interfaces with the engine
// as the default: generation on every parameter set, PKCS#8 and
// SubjectPublicKeyInfo PEM, printing, comparison, signatures.
#include "EngineTestSupport.h"

#include <openssl/obj_mac.h>
#include <openssl/pem.h>

#include <gtest/gtest.h>

namespace enginetest {
namespace {

// The initializer runs before main, so the environment is in place when the tests start.
// GoogleTest owns and deletes the object; the variable exists only to make the call happen.
const auto* const registered = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

// One row per key type and set. The signature is two numbers of the key's size, so 64 bytes for
// 256-bit keys and 128 for 512-bit ones.
struct Paramset {
    int keyType;
    int paramset;
    size_t signatureSize;
};

// GoogleTest finds this by argument lookup and names a failing case by its short names instead of
// dumping the struct's bytes.
void PrintTo(const Paramset& p, std::ostream* os)
{
    *os << OBJ_nid2sn(p.keyType) << "/" << OBJ_nid2sn(p.paramset);
}

const Paramset kParamsets[] = {
    {NID_id_GostR3410_2001, NID_id_GostR3410_2001_CryptoPro_A_ParamSet, 64},
    {NID_id_GostR3410_2001, NID_id_GostR3410_2001_CryptoPro_B_ParamSet, 64},
    {NID_id_GostR3410_2001, NID_id_GostR3410_2001_CryptoPro_C_ParamSet, 64},
    {NID_id_GostR3410_2001, NID_id_GostR3410_2001_CryptoPro_XchA_ParamSet, 64},
    {NID_id_GostR3410_2001, NID_id_GostR3410_2001_CryptoPro_XchB_ParamSet, 64},
    {NID_id_GostR3410_2012_256, NID_id_tc26_gost_3410_2012_256_paramSetA, 64},
    {NID_id_GostR3410_2012_256, NID_id_tc26_gost_3410_2012_256_paramSetB, 64},
    {NID_id_GostR3410_2012_256, NID_id_tc26_gost_3410_2012_256_paramSetC, 64},
    {NID_id_GostR3410_2012_256, NID_id_tc26_gost_3410_2012_256_paramSetD, 64},
    {NID_id_GostR3410_2012_512, NID_id_tc26_gost_3410_2012_512_paramSetA, 128},
    {NID_id_GostR3410_2012_512, NID_id_tc26_gost_3410_2012_512_paramSetB, 128},
    {NID_id_GostR3410_2012_512, NID_id_tc26_gost_3410_2012_512_paramSetC, 128},
};

class GostKeyOnParamset : public ::testing::TestWithParam<Paramset> {};

TEST_P(GostKeyOnParamset, SignsVerifiesAndRoundTripsThroughPem)
{
    const Paramset& p = GetParam();
    Pkey key = generateGostKey(p.keyType, p.paramset);
    ASSERT_NE(key, nullptr) << drainErrors();
    EXPECT_EQ(EVP_PKEY_get_base_id(key.get()), p.keyType);
    EXPECT_EQ(static_cast<size_t>(EVP_PKEY_get_size(key.get())), p.signatureSize);

    const Bytes message{'c', 'h', 'a', 'l', 'l', 'e', 'n', 'g', 'e'};
    const Bytes signature = digestSign(key.get(), nullptr, message);
    ASSERT_EQ(signature.size(), p.signatureSize) << drainErrors();
    EXPECT_EQ(digestVerify(key.get(), nullptr, message, signature), 1) << drainErrors();

    const std::string privatePem = privateKeyPem(key.get());
    const std::string publicPem = publicKeyPem(key.get());
    ASSERT_NE(privatePem.find("BEGIN PRIVATE KEY"), std::string::npos) << drainErrors();
    ASSERT_NE(publicPem.find("BEGIN PUBLIC KEY"), std::string::npos);
    Pkey privateKey = readPrivateKey(privatePem);
    // Read from the public PEM alone, so the verifications with this key cannot lean on private
    // data.
    Pkey publicKey = readPublicKey(publicPem);
    ASSERT_NE(privateKey, nullptr) << drainErrors();
    ASSERT_NE(publicKey, nullptr) << drainErrors();
    EXPECT_EQ(EVP_PKEY_eq(privateKey.get(), key.get()), 1);
    EXPECT_EQ(EVP_PKEY_eq(publicKey.get(), key.get()), 1);
    // Writing the keys again must give the same text, which catches a field lost or changed in
    // reading.
    EXPECT_EQ(privateKeyPem(privateKey.get()), privatePem);
    EXPECT_EQ(publicKeyPem(publicKey.get()), publicPem);

    EXPECT_EQ(digestVerify(publicKey.get(), nullptr, message, signature), 1) << drainErrors();
    // The new signature is verified, not compared with the first: GOST signing uses a fresh random
    // number each time, so two signatures of one message differ.
    const Bytes again = digestSign(privateKey.get(), nullptr, message);
    EXPECT_EQ(digestVerify(publicKey.get(), nullptr, message, again), 1) << drainErrors();
    Bytes altered = signature;
    // Byte 32 of 64, or 64 of 128, is the first byte of the second number.
    altered[altered.size() / 2] ^= 1;
    // A mismatch has to be a plain 0 with an empty error queue, not an OpenSSL error.
    EXPECT_EQ(digestVerify(publicKey.get(), nullptr, message, altered), 0);
    EXPECT_EQ(ERR_peek_error(), 0UL);

    const std::string printed = printPrivate(privateKey.get());
    EXPECT_NE(printed.find("Private key: "), std::string::npos) << printed;
    EXPECT_NE(printed.find("Public key:\n   X:"), std::string::npos) << printed;
    // Printing uses the long name of the set, while PrintTo above uses the short one.
    EXPECT_NE(printed.find(std::string("Parameter set: ") + OBJ_nid2ln(p.paramset)), std::string::npos) << printed;

    // A second key on the same set separates the two comparisons: the keys differ while the
    // parameters are equal.
    Pkey other = generateGostKey(p.keyType, p.paramset);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(EVP_PKEY_eq(other.get(), key.get()), 0);
    EXPECT_EQ(EVP_PKEY_parameters_eq(other.get(), key.get()), 1);
}

INSTANTIATE_TEST_SUITE_P(EveryParamset, GostKeyOnParamset, ::testing::ValuesIn(kParamsets));

} // namespace
} // namespace enginetest
