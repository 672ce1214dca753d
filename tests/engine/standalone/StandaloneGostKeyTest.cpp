// GOST R 34.10-2012 key pairs on the test token module loaded by
// "pkcs11:" URI through a dynamically bound engine: the private key signs
// on the token, the public key alone verifies.
#include "EngineTestSupport.h"
#include "StandaloneTestSupport.h"

#include "testtoken/control/ModuleDirectory.h"
#include "testtoken/control/ModuleInstall.h"
#include "testtoken/control/Presets.h"

#include <openssl/obj_mac.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace enginetest {
namespace {

class StandaloneGostKey : public ::testing::Test {
protected:
    // Prepares the token before any module is loaded: the directory variable is set here, and
    // SetUp loads the module afterwards.
    StandaloneGostKey() : directory_(TestToken::ModuleDirectory::create(state_.path()))
    {
        ::setenv("KESTRIX_TESTTOKEN_DIR", directory_.root().c_str(), 1);
        TestToken::TokenState token = TestToken::Presets::vondrelQuill3();
        token.label = "gost";
        // The bytes 0x07 and 0x08 are the key IDs that the test's URIs name as %07 and %08; change
        // them together.
        TestToken::Presets::addGostKeyPair(token, {TestToken::Presets::gostParamSetTc26_256A(), {}, {0x07}, {}});
        TestToken::Presets::addGostKeyPair(token, {TestToken::Presets::gostParamSetTc26_512A(), {}, {0x08}, {}});
        directory_.addToken("gost", token);
        directory_.insert(0, "gost");
    }
    ~StandaloneGostKey() override
    {
        // Freed by hand because members are destroyed only after this body has run, when the
        // directory variable would already be gone.
        engine_.free();
        ::unsetenv("KESTRIX_TESTTOKEN_DIR");
        ERR_clear_error();
    }
    void SetUp() override
    {
        // Stands in SetUp and not in the constructor because a fatal assertion has to return, and
        // a failure here makes GoogleTest skip the test body.
        ASSERT_EQ(engine_.command("pkcs11_path", TestToken::builtModulePath(TestToken::ModuleVariant::standardOnly)),
                  1)
            << drainErrors();
        // The GOST key types need the engine's methods as the defaults.
        engine_.initAsDefault();
    }

    // Must stay declared before directory_, which is built from its path; members are initialised
    // in order of declaration.
    KestrixTest::TempDir state_;
    TestToken::ModuleDirectory directory_;
    StandaloneEngine engine_;
};

TEST_F(StandaloneGostKey, SignsOnTheTokenAndVerifiesWithThePublicKey)
{
    const struct {
        const char* id;
        int keyType;
        int digest;
        // In bytes, two numbers of the key's size: 2 * 32 = 64 for 256 bits and 2 * 64 = 128 for
        // 512 bits.
        size_t signatureLength;
    } keys[] = {{"%07", NID_id_GostR3410_2012_256, NID_id_GostR3411_2012_256, 64},
                {"%08", NID_id_GostR3410_2012_512, NID_id_GostR3411_2012_512, 128}};
    for (const auto& key : keys) {
        // Shared by both loads. The private one appends the PIN as a query after "?", the public
        // one appends ";type=public" to the path and gives no PIN.
        const std::string uri = std::string("pkcs11:token=gost;id=") + key.id;
        const Pkey signer(
            ENGINE_load_private_key(engine_.get(), (uri + "?pin-value=" + TestToken::Presets::kDefaultUserPin).c_str(),
                                    nullptr, nullptr));
        ASSERT_NE(signer, nullptr) << drainErrors();
        EXPECT_EQ(EVP_PKEY_get_base_id(signer.get()), key.keyType);
        const Pkey verifier(ENGINE_load_public_key(engine_.get(), (uri + ";type=public").c_str(), nullptr, nullptr));
        ASSERT_NE(verifier, nullptr) << drainErrors();

        const EVP_MD* md = EVP_get_digestbynid(key.digest);
        const Bytes message{'t', 'b', 's'};
        const Bytes signature = digestSign(signer.get(), md, message);
        EXPECT_EQ(signature.size(), key.signatureLength) << drainErrors();
        EXPECT_EQ(digestVerify(verifier.get(), md, message, signature), 1);
        // The public key alone must not sign; digestSign shows that by returning no bytes.
        EXPECT_TRUE(digestSign(verifier.get(), md, message).empty());
        // Drops the errors of that intended failure, so they do not appear in the messages for the
        // next key.
        ERR_clear_error();
    }
}

} // namespace
} // namespace enginetest
