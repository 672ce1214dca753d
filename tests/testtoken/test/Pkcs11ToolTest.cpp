// OpenSC's pkcs11-tool, a program written for real tokens, works against the
// module: information, slots, login, objects, key generation and signing.
#include <fstream>
#include <iterator>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Shell.h"
#include "TempDir.h"
#include "testtoken/control/ModuleDirectory.h"
#include "testtoken/control/ModuleInstall.h"
#include "testtoken/control/Presets.h"

namespace TestToken {
namespace {

using ::testing::HasSubstr;
using Presets::kDefaultUserPin;

// Reads to the end of the file in binary mode, so DER and signature bytes arrive unchanged. A file
// that cannot be opened gives an empty result, not an error.
Bytes readBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Each test gets its own state directory with one token in slot 0. Every call of the tool is a
// separate process, so nothing carries over between calls except what the module keeps in that
// directory, which the environment variable names.
class Pkcs11ToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
#ifdef KESTRIX_SANITIZED
        // pkcs11-tool is not built with the sanitizers, so it cannot load a
        // module that is.
        GTEST_SKIP() << "module built with sanitizers";
#endif
        directory_ = std::make_unique<ModuleDirectory>(
            ModuleDirectory::create(temporary_.path() / "state", Presets::belmoLibrary()));
        directory_->addToken("token", Presets::vondrelQuill3("0000ABCD"));
        directory_->insert(0, "token");
        ::setenv("KESTRIX_TESTTOKEN_DIR", directory_->root().c_str(), 1);
    }

    void TearDown() override { ::unsetenv("KESTRIX_TESTTOKEN_DIR"); }

    KestrixTest::ShellResult tool(std::vector<std::string> arguments)
    {
        // The program and the module path go in front, so callers pass just the options that
        // matter to them.
        arguments.insert(arguments.begin(), {"pkcs11-tool", "--module", builtModulePath().string()});
        return KestrixTest::run(arguments);
    }

    std::vector<std::string> withLogin(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.end(), {"--login", "--pin", kDefaultUserPin});
        return arguments;
    }

    // Generates a key pair, signs a file, and checks the signature with the
    // public key that pkcs11-tool reads back.
    void generateAndSign(const std::string& keyType, const std::string& mechanism, const std::string& format)
    {
        // The id 01 is what links the steps: signing and reading the public key are later runs of
        // the tool, and they find the pair by it.
        const auto generated = tool(withLogin({"--keypairgen", "--key-type", keyType, "--id", "01", "--label", "k1"}));
        ASSERT_EQ(generated.status, 0) << generated.output;

        const auto listed = tool(withLogin({"--list-objects"}));
        ASSERT_EQ(listed.status, 0) << listed.output;
        EXPECT_THAT(listed.output, HasSubstr("Private Key Object"));
        EXPECT_THAT(listed.output, HasSubstr("label:      k1"));

        const auto data = temporary_.path() / "data";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the tool reads it. No newline is written, since the text verified
        // below has none.
        std::ofstream(data) << "challenge";
        const auto signature = temporary_.path() / "signature";
        std::vector<std::string> signing{"--sign", "--mechanism", mechanism, "--id", "01", "--input-file",
                                         data.string(), "--output-file", signature.string()};
        // ECDSA needs the format named, because a PKCS #11 token returns the bare r and s while
        // OpenSSL verifies a DER structure. An RSA signature has one form, so its caller passes an
        // empty string and the option is left out.
        if (!format.empty())
            signing.insert(signing.end(), {"--signature-format", format});
        const auto signed_ = tool(withLogin(signing));
        ASSERT_EQ(signed_.status, 0) << signed_.output;

        const auto publicKey = temporary_.path() / "public.der";
        // There is no login here: the public key must be readable without one.
        const auto read = tool({"--read-object", "--type", "pubkey", "--id", "01", "--output-file",
                                publicKey.string()});
        ASSERT_EQ(read.status, 0) << read.output;

        const Bytes der = readBytes(publicKey);
        // d2i_PUBKEY moves the pointer it is given past the data it has read, so it gets a
        // separate one.
        const unsigned char* in = der.data();
        EVP_PKEY* key = d2i_PUBKEY(nullptr, &in, static_cast<long>(der.size()));
        ASSERT_NE(key, nullptr);
        const Bytes sig = readBytes(signature);
        const std::string text = "challenge";
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        // Both functions return 1 for success alone; 0 and negative values mean a bad signature or
        // an error, hence the comparison with 1. The result is kept in a variable so that the
        // context and key are freed before the check.
        const bool verified = EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1
            && EVP_DigestVerify(ctx, sig.data(), sig.size(), reinterpret_cast<const unsigned char*>(text.data()),
                                text.size())
                == 1;
        EVP_MD_CTX_free(ctx);
        EVP_PKEY_free(key);
        EXPECT_TRUE(verified);
    }

    // Declared before directory_, so it is destroyed after it and the folder outlasts the object
    // working in it.
    KestrixTest::TempDir temporary_;
    std::unique_ptr<ModuleDirectory> directory_;
};

TEST_F(Pkcs11ToolTest, ShowsTheLibraryAndTheSlots)
{
    const auto info = tool({"--show-info"});
    ASSERT_EQ(info.status, 0) << info.output;
    EXPECT_THAT(info.output, HasSubstr("Belmo Co."));
    EXPECT_THAT(info.output, HasSubstr("(ver 2.14)"));

    const auto slots = tool({"--list-slots"});
    ASSERT_EQ(slots.status, 0) << slots.output;
    EXPECT_THAT(slots.output, HasSubstr("Vondrel Quill"));
    // This is the text given to the preset in SetUp, so the tool is showing this token's own data.
    EXPECT_THAT(slots.output, HasSubstr("0000ABCD"));
    EXPECT_THAT(slots.output, HasSubstr("firmware version   : 30.1"));
}

TEST_F(Pkcs11ToolTest, LogsInWithTheRightPinOnly)
{
    const auto right = tool(withLogin({"--list-objects"}));
    EXPECT_EQ(right.status, 0) << right.output;
    const auto wrong = tool({"--login", "--pin", "00000000", "--list-objects"});
    EXPECT_NE(wrong.status, 0);
    EXPECT_THAT(wrong.output, HasSubstr("CKR_PIN_INCORRECT"));
    // Only the second run used a wrong PIN. The count is read from the directory after that
    // process has ended, so the failure was stored.
    EXPECT_EQ(directory_->token("token").user.failedAttempts, 1u);
}

TEST_F(Pkcs11ToolTest, GeneratesAnEcKeyPairAndSigns)
{
    generateAndSign("EC:prime256v1", "ECDSA-SHA256", "openssl");
}

TEST_F(Pkcs11ToolTest, GeneratesAnRsaKeyPairAndSigns)
{
    generateAndSign("rsa:2048", "SHA256-RSA-PKCS", "");
}

} // namespace
} // namespace TestToken
