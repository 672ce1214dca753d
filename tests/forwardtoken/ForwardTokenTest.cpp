// The forwarding module in the vendor library directory of the sandbox, over
// a SoftHSM2 token of the test's own: the application object's scan takes it
// as the maker's library, the token object makes and uses RSA key pairs
// through it, and data objects made without CKA_PRIVATE are public, as on
// the vendors' tokens.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ForwardToken.h"
#include "OpensslOwners.h"
#include "Shell.h"
#include "SoftHsmConfig.h"
#include "TempDir.h"
#include "core/Constants.h"
#include "pkcs11/TypedAttribute.h"
#include "token/Application.h"
#include "token/SelfSignedCertificate.h"
#include "token/TokenUsers.h"

namespace Kestrix {
namespace {

namespace fs = std::filesystem;
using vondrel::pkcs11::AttributeMap;
using vondrel::pkcs11::AttributeType;
using vondrel::pkcs11::ObjectClass;
using vondrel::pkcs11::TypedAttribute;

// SetUp initialises the token with these three, and the tests log in with the same user PIN.
constexpr const char* kUserPin = "12345678";
constexpr const char* kSoPin = "87654321";
constexpr const char* kTokenLabel = "kestrix-rsa";

DistinguishedName subject(const std::string& commonName)
{
    return DistinguishedName{"RU", "", "", "", commonName, ""};
}

// Cryptoki text fields have a fixed width, are padded with blanks and carry no terminating NUL, so
// the size must be passed in. "Belmo Co." in the 32-byte manufacturerID has its last non-blank at
// index 8, which gives the first 9 characters; an all-blank field gives an empty string.
std::string trimmed(const unsigned char* field, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(field), size);
    const std::size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

class ForwardTokenTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Must stay ahead of the removal below, which deletes the vendor library directory itself.
        KESTRIX_REQUIRE_SANDBOX();
        fs::remove_all(kPkcs11LibraryDir);
        // The configuration has to point at the test's own directory before the token is
        // initialised, and the application object is first used after both.
        KestrixTest::useOwnSoftHsmConfig(softHsm_.path());
        const KestrixTest::ShellResult init = KestrixTest::initSoftHsmToken(kTokenLabel, kUserPin, kSoPin);
        ASSERT_EQ(init.status, 0) << init.output;
        KestrixTest::installForwardToken(modulePath_);
    }

    void TearDown() override
    {
        // The application object goes first, while the module and the token's files are still
        // there, and the next test's instance() then scans anew.
        Application::destroy();
        ::unsetenv("SOFTHSM2_CONF");
        // GoogleTest runs TearDown even when SetUp has stopped early, so the sandbox is checked
        // again before anything is deleted.
        if (KestrixTest::insideSandbox()) {
            fs::remove_all(kPkcs11LibraryDir);
        }
    }

    const fs::path modulePath_ = fs::path(kPkcs11LibraryDir) / "libsofthsm-forward.so";

private:
    // GoogleTest builds a new fixture for each test, so no test sees another's objects. The
    // directory outlives TearDown, which ends the application object's use of it.
    KestrixTest::TempDir softHsm_;
};

TEST_F(ForwardTokenTest, TheScanTakesItAsTheMakersLibraryShowingTheSoftHsmToken)
{
    Application& application = Application::instance();
    const Application::Libraries& libraries = application.pkcs11Libraries();
    // SetUp emptied the directory before installing the module, so exactly one library can be
    // found there.
    ASSERT_EQ(libraries.size(), 1u);
    EXPECT_EQ(libraries.front()->getPath(), modulePath_.string());
    CK_INFO info{};
    libraries.front()->getFunctionLists().getInfo(&info);
    EXPECT_EQ(trimmed(info.manufacturerID, sizeof info.manufacturerID), "Belmo Co.");
    // The rest of the answer is still SoftHSM2's.
    EXPECT_EQ(trimmed(info.libraryDescription, sizeof info.libraryDescription), "Implementation of PKCS11");

    // SoftHSM2 by itself would also list a slot with an uninitialised token; the module leaves
    // that slot out, so there is a single token to return.
    const std::shared_ptr<Token> token = application.singleToken();
    const CK_TOKEN_INFO tokenInfo = token->tokenInfo();
    EXPECT_EQ(trimmed(tokenInfo.label, sizeof tokenInfo.label), kTokenLabel);
    // Token information is not among the replaced calls, so SoftHSM2's own manufacturer shows
    // here, unlike in the library information above.
    EXPECT_EQ(trimmed(tokenInfo.manufacturerID, sizeof tokenInfo.manufacturerID), "SoftHSM project");
    EXPECT_EQ(token->libraryPath(), modulePath_.string());
    EXPECT_EQ(token->kind(), vondrel::pkcs11::TokenKind::unknown);
    // Found again by its identifier, as the logon finds an account's token.
    EXPECT_EQ(application.token(token->id())->slotId(), token->slotId());
}

TEST_F(ForwardTokenTest, RsaKeyPairsAreMadeAndSignTheChallengeThroughTheTokenObject)
{
    const std::shared_ptr<Token> token = Application::instance().singleToken();
    token->loginUser(kUserPin);
    const Token::ObjectId id{0x0a, 0x1b, 0x2c};
    const Token::ObjectId otherId{0x3d, 0x4e};
    const KestrixTest::Pkey key(token->generateKeyPair(KeyAlgorithm::rsa, id));
    const KestrixTest::Pkey otherKey(token->generateKeyPair(KeyAlgorithm::rsa, otherId));
    ASSERT_NE(key, nullptr);
    ASSERT_NE(otherKey, nullptr);
    EXPECT_EQ(EVP_PKEY_get_bits(key.get()), 2048);

    // Signed on the token, as the set-up of an account makes it.
    const std::string pem = createSelfSignedCertificate(key.get(), subject("certonly"), 30);
    // Made with the second key and never written to the token; it serves only as the mismatch
    // below.
    const std::string otherPem =
        createSelfSignedCertificate(otherKey.get(), subject("other"), 30);
    token->writeCertificate(pem, id);
    EXPECT_EQ(token->certificate(id), pem);
    EXPECT_EQ(token->findKeyIdByCertificate(pem), id);
    EXPECT_TRUE(token->checkChallenge(pem, id));
    // The key under this id signs, but the certificate holds the other pair's public key, so the
    // signature does not verify.
    EXPECT_FALSE(token->checkChallenge(otherPem, id));
}

TEST_F(ForwardTokenTest, TheUsersDescriptionIsReadWithoutLogin)
{
    const TokenUserDesc user{"certonly", HostId{"123-456"}, AuthType::Cert, DisconnectAction::Lock, {0x0a, 0x1b}};
    {
        const std::shared_ptr<Token> token = Application::instance().singleToken();
        token->loginUser(kUserPin);
        token->writeUsers({user});
        token->logout();
    }
    // With the first application object gone, the description has to be read back from the token.
    Application::destroy();

    const std::shared_ptr<Token> token = Application::instance().singleToken();
    // After a login private objects would be visible too, and the read would prove nothing about
    // privacy.
    ASSERT_FALSE(token->isUserLoggedIn());
    const std::vector<TokenUserDesc> read = token->readUsers();
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read.front().login, user.login);
    EXPECT_EQ(read.front().objectId, user.objectId);
}

// Only an object that leaves its privacy open becomes public; a caller's
// own choice stays.
TEST_F(ForwardTokenTest, DataObjectsArePublicUnlessMadePrivate)
{
    // Without a value CKA_PRIVATE is left out of the template, so the module appends CK_FALSE and
    // the object is seen; true and false are already given and pass through unchanged.
    const struct {
        const char* name;
        std::optional<bool> isPrivate;
        bool seenWithoutLogin;
    } cases[] = {
        {"not said", std::nullopt, true},
        {"private", true, false},
        {"public", false, true},
    };
    // Works one layer below the application's token object, so that the test decides exactly which
    // attributes reach C_CreateObject.
    const std::shared_ptr<vondrel::pkcs11::Token> token =
        Application::instance().pkcs11Libraries().front()->getSlotList(true).front()->getToken();
    ASSERT_NE(token, nullptr);
    vondrel::pkcs11::Session session = token->openSession(CKF_RW_SESSION);
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The objects of earlier cases stay on the token, so a label per case keeps the count
        // below to this case's object.
        const std::string label = std::string("data ") + testCase.name;
        AttributeMap attributes(TypedAttribute<AttributeType::class_>(ObjectClass::data),
                                TypedAttribute<AttributeType::token>(true),
                                TypedAttribute<AttributeType::label>(label),
                                TypedAttribute<AttributeType::value>(std::vector<unsigned char>{'x'}));
        if (testCase.isPrivate) {
            attributes.addAll(TypedAttribute<AttributeType::private_>(*testCase.isPrivate));
        }
        // Creating a private object needs the user's login, and the logout must come before the
        // search, since a logged-in session would find the private object as well.
        session.login(kUserPin, CKU_USER);
        session.createObject(attributes);
        session.logout();

        const std::size_t seen = session
                                     .findObjects(AttributeMap(TypedAttribute<AttributeType::class_>(ObjectClass::data),
                                                               TypedAttribute<AttributeType::label>(label)))
                                     .size();
        EXPECT_EQ(seen, testCase.seenWithoutLogin ? 1u : 0u);
    }
}

} // namespace
} // namespace Kestrix
