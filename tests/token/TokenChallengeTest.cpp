// The signature challenge: the token signs fresh random bytes with the
// private key of the account's id, the host's certificate checks them.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <optional>
#include <string>
#include <vector>

#include "OpensslOwners.h"
#include "TokenKeyFixture.h"
#include "pkcs11/TypedAttribute.h"
#include "token/CertificateValidity.h"
#include "token/TokenExceptions.h"

namespace Kestrix {
namespace {

using namespace TokenTest;
using KestrixTest::Pkey;
using TestToken::TokenState;
using TokenTest::PrintTo;
namespace Attr = TestToken::Attr;
using namespace std::chrono_literals;

const Bytes kId{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
// Mechanisms expected in the recorded sign calls for the two GOST key sizes; both values lie in
// the vendor-defined range of PKCS#11, from 0x80000000 up.
constexpr CK_MECHANISM_TYPE kGost256SignWithDigest = 0xD4321008UL;
constexpr CK_MECHANISM_TYPE kGost512SignWithDigest = 0xD4321009UL;

// The crypto library's random generator, replaced while the object lives
// by one that records every draw (taken from the library's own generator)
// or refuses every draw.
class RandomDraws {
public:
    explicit RandomDraws(bool refuse = false) : refuse_(refuse)
    {
        // Set before the method is installed, because the callbacks reach the object through this
        // pointer.
        current_ = this;
        RAND_set_rand_method(&kMethod);
    }
    ~RandomDraws()
    {
        // Null brings back the default method. This comes before current_ is cleared, so that no
        // draw arrives when there is no object to record it.
        RAND_set_rand_method(nullptr);
        current_ = nullptr;
    }
    RandomDraws(const RandomDraws&) = delete;
    RandomDraws& operator=(const RandomDraws&) = delete;

    // Selects draws by size, since signing and other library work may draw random bytes of their
    // own between challenges.
    std::vector<Bytes> ofLength(std::size_t length) const
    {
        std::vector<Bytes> matching;
        for (const Bytes& draw : draws_) {
            if (draw.size() == length) {
                matching.push_back(draw);
            }
        }
        return matching;
    }

private:
    // Follows the RAND_METHOD convention: 1 for success, 0 for failure. A refusal leaves the
    // output untouched and records nothing.
    static int draw(unsigned char* out, int length)
    {
        // Asks the library's public generator directly. RAND_bytes would lead back to this
        // callback and recurse without end.
        if (current_->refuse_ ||
            EVP_RAND_generate(RAND_get0_public(nullptr), out, static_cast<std::size_t>(length), 0, 0, nullptr, 0) !=
                1) {
            return 0;
        }
        current_->draws_.emplace_back(out, out + length);
        return 1;
    }
    static int status() { return current_->refuse_ ? 0 : 1; }

    // RAND_METHOD callbacks get no context argument, hence a static pointer. It holds one object,
    // so two must not live at the same time.
    static inline RandomDraws* current_ = nullptr;
    // draw fills both the bytes and the pseudorand slot, so neither way of drawing goes round the
    // recorder.
    static constexpr RAND_METHOD kMethod{nullptr, draw, nullptr, nullptr, draw, status};

    bool refuse_;
    std::vector<Bytes> draws_;
};

class ChallengeTest : public TokenKeyFixture {
protected:
    // A test token with the user logged in and a GOST pair under the id.
    Token& gostToken(KeyAlgorithm algorithm = KeyAlgorithm::gost256, const Bytes& id = kId)
    {
        Token& token = make(Presets::vondrelQuill3());
        // Must come before the key pair: creating a private object needs a logged-in user.
        token.loginUser(kUserPin);
        key_.reset(token.generateKeyPair(algorithm, id));
        // Drops the calls made while setting up, so that signInits() shows only what the check
        // under test does.
        directory().clearRecordedCalls(kToken);
        return token;
    }

    // The generated pair, kept so that tests can issue a certificate that matches the key on the
    // token.
    Pkey key_;
};

// The account's own certificate passes, a foreign one of the same kind fails.
struct FormCase {
    const char* name;
    bool softHsm;
    KeyAlgorithm algorithm;
    // Left empty for SoftHSM2, where no calls are recorded and the list is not compared.
    std::vector<CK_MECHANISM_TYPE> signInits;  // on the test token
};

const FormCase kFormCases[] = {
    {"Rsa", true, KeyAlgorithm::rsa, {}},
    {"Gost256", false, KeyAlgorithm::gost256, {kGost256SignWithDigest}},
    {"Gost512", false, KeyAlgorithm::gost512, {kGost512SignWithDigest}},
};

class ChallengeFormTest : public ChallengeTest, public testing::WithParamInterface<FormCase> {};

TEST_P(ChallengeFormTest, OwnCertificatePassesAForeignOneFails)
{
    const FormCase& testCase = GetParam();
    Token& token = testCase.softHsm ? makeSoftHsm() : make(Presets::vondrelQuill3());
    token.loginUser(kUserPin);
    const Pkey key(token.generateKeyPair(testCase.algorithm, kId));
    // Fatal, because the key is used to make the certificates below.
    ASSERT_NE(key, nullptr);
    if (!testCase.softHsm) {
        directory().clearRecordedCalls(kToken);
    }
    EXPECT_TRUE(token.checkChallenge(certificatePem(key.get()), kId));
    if (!testCase.softHsm) {
        EXPECT_EQ(signInits(), testCase.signInits);
    }
    // Of the same type as the token's key, so the failure comes from the signature not matching
    // and not from a difference in key type.
    const EvpPkeyOwner foreign = softwareKey(EVP_PKEY_get_base_id(key.get()));
    // A mismatch is an ordinary false; exceptions are left for checks that could not be carried
    // out.
    EXPECT_FALSE(token.checkChallenge(certificatePem(foreign.get()), kId));
}

INSTANTIATE_TEST_SUITE_P(Forms, ChallengeFormTest, testing::ValuesIn(kFormCases),
                         [](const testing::TestParamInfo<FormCase>& testCase) { return testCase.param.name; });

// The certificates on the token tell under which id the key is: here the
// "_S" variant, while another pair sits under the plain id.
TEST_F(ChallengeTest, KeyIsSearchedUnderTheCertificatesId)
{
    Token& token = gostToken(KeyAlgorithm::gost256, withSuffix(kId, "_S"));
    // Moved out of the fixture so that the two pairs have names of their own here.
    const Pkey signingKey = std::move(key_);
    const Pkey plainKey(token.generateKeyPair(KeyAlgorithm::gost256, kId));
    const std::string pem = certificatePem(signingKey.get());
    // From here on the only certificate written is the one under "_S", and it steers the key
    // search for kId.
    token.writeCertificate(pem, withSuffix(kId, "_S"));
    EXPECT_TRUE(token.checkChallenge(pem, kId));
    // The plain pair does sit under kId, but the token still signs with the "_S" key, so the plain
    // key's certificate cannot verify the result.
    EXPECT_FALSE(token.checkChallenge(certificatePem(plainKey.get()), kId));
}

struct KeyLookupCase {
    const char* name;
    int privateKeys;
    const char* message;
};

const KeyLookupCase kKeyLookupCases[] = {
    {"None", 0, "No private key found on token"},
    {"Two", 2, "Multiple private keys with the same CKA_ID found on token"},
};

class ChallengeKeyLookupTest : public ChallengeTest, public testing::WithParamInterface<KeyLookupCase> {};

// The user is logged in, so private keys are visible and the count is the real one: 0 and 2 are
// both refused. The detailed reason goes to what(), while the user is shown a general text.
TEST_P(ChallengeKeyLookupTest, NeedsExactlyOnePrivateKey)
{
    const KeyLookupCase& testCase = GetParam();
    TokenState state = Presets::vondrelQuill3();
    for (int index = 0; index < testCase.privateKeys; ++index) {
        Presets::GostKeyRequest request;
        // Each pair gets the same id, which is what makes the second case ambiguous.
        request.id = kId;
        Presets::addGostKeyPair(state, request);
    }
    Token& token = make(state);
    token.loginUser(kUserPin);
    // Matches no key on the token. That does not matter, as the lookup has to fail before any
    // signature is compared.
    const EvpPkeyOwner key = softwareKey(NID_id_GostR3410_2012_256);
    try {
        token.checkChallenge(certificatePem(key.get()), kId);
        FAIL() << "the check ran";
    } catch (const BadTokenContent& error) {
        EXPECT_STREQ(error.what(), testCase.message);
        EXPECT_EQ(error.userMessage(), "Authentication failed. Contact the Administrator");
    }
    EXPECT_TRUE(signInits().empty());
}

INSTANTIATE_TEST_SUITE_P(Keys, ChallengeKeyLookupTest, testing::ValuesIn(kKeyLookupCases),
                         [](const testing::TestParamInfo<KeyLookupCase>& testCase) { return testCase.param.name; });

// Private keys of types the check does not know.
struct KeyTypeCase {
    const char* name;
    // Chooses the token: true generates a real EC pair on SoftHSM2, and keyType is then not used.
    bool softHsmEcPair;
    // Of the private key added to the test token's state; none: no CKA_KEY_TYPE.
    std::optional<CK_KEY_TYPE> keyType;
    const char* message;
};

// A type without a name and a missing type give the same "unknown", so an absent attribute is
// refused and not taken for some default.
const KeyTypeCase kKeyTypeCases[] = {
    {"Ec", true, std::nullopt, "Unsupported key type: ec"},
    {"Gost28147", false, CKK_GOST28147, "Unsupported key type: gost28147"},
    {"Aes", false, CKK_AES, "Unsupported key type: unknown"},
    {"NoKeyType", false, std::nullopt, "Unsupported key type: unknown"},
};

class ChallengeKeyTypeTest : public ChallengeTest, public testing::WithParamInterface<KeyTypeCase> {};

// An EC pair made on SoftHSM2 through the token library.
void generateEcPair(vondrel::pkcs11::Token& libraryToken, const Bytes& id)
{
    using namespace vondrel::pkcs11;
    // Token objects can be created only in a read-write session. The caller must have logged in
    // already: the private key is a private object, and PKCS#11 shares the login among an
    // application's sessions with a token.
    Session session = libraryToken.openSession(CKF_RW_SESSION);
    // CKA_EC_PARAMS takes the curve in DER form, here as a named curve.
    const std::vector<unsigned char> prime256v1{0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};
    const AttributeMap publicKey(TypedAttribute<AttributeType::class_>(ObjectClass::publicKey),
                                 TypedAttribute<AttributeType::token>(true), TypedAttribute<AttributeType::id>(id),
                                 TypedAttribute<AttributeType::verify>(true),
                                 TypedAttribute<AttributeType::ecParams>(prime256v1));
    const AttributeMap privateKey(TypedAttribute<AttributeType::class_>(ObjectClass::privateKey),
                                  TypedAttribute<AttributeType::token>(true), TypedAttribute<AttributeType::id>(id),
                                  TypedAttribute<AttributeType::private_>(true),
                                  TypedAttribute<AttributeType::sign>(true));
    CK_MECHANISM mechanism{CKM_EC_KEY_PAIR_GEN, nullptr, 0};
    // The returned handles are not needed: both objects are token objects, so they outlast the
    // session and are found later by id.
    session.generateKeyPair(publicKey, privateKey, &mechanism);
}

TEST_P(ChallengeKeyTypeTest, IsRefusedBeforeSigning)
{
    const KeyTypeCase& testCase = GetParam();
    // A pointer because the two branches make different tokens, and a reference could not be bound
    // later.
    Token* token = nullptr;
    if (testCase.softHsmEcPair) {
        token = &makeSoftHsm();
        token->loginUser(kUserPin);
        generateEcPair(*softHsmLibraryToken(), kId);
    } else {
        TokenState state = Presets::vondrelQuill3();
        TestToken::AttributeValues key{{CKA_CLASS, Attr::ulong(CKO_PRIVATE_KEY)},
                                       {CKA_TOKEN, Attr::boolean(true)},
                                       {CKA_PRIVATE, Attr::boolean(true)},
                                       {CKA_SIGN, Attr::boolean(true)},
                                       {CKA_ID, kId}};
        if (testCase.keyType) {
            // Added only when the case has a type, which leaves NoKeyType with a key that lacks
            // the attribute altogether.
            key[CKA_KEY_TYPE] = Attr::ulong(*testCase.keyType);
        }
        state.addObject(key);
        token = &make(state);
        token->loginUser(kUserPin);
    }
    // An EC key in every case, although the token's key differs. The messages name gost28147 or
    // unknown, so the type must be taken from the key on the token and not from the certificate.
    const EvpPkeyOwner certificateKey = softwareKey(EVP_PKEY_EC);
    try {
        token->checkChallenge(certificatePem(certificateKey.get()), kId);
        FAIL() << "the check ran";
    } catch (const BadTokenContent& error) {
        EXPECT_STREQ(error.what(), testCase.message);
        EXPECT_EQ(error.userMessage(), "Authentication failed. Contact the Administrator");
    }
    // Calls are recorded for the test token only, so the SoftHSM2 case is judged by its exception
    // alone.
    if (!testCase.softHsmEcPair) {
        EXPECT_TRUE(signInits().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(KeyTypes, ChallengeKeyTypeTest, testing::ValuesIn(kKeyTypeCases),
                         [](const testing::TestParamInfo<KeyTypeCase>& testCase) { return testCase.param.name; });

// A certificate outside its period ends the check before the token signs.
struct PeriodCase {
    const char* name;
    // Offsets from now, as passed to certificatePem: 1h and 48h give a period that starts in an
    // hour.
    std::chrono::seconds notBefore;
    std::chrono::seconds notAfter;
    const char* message;
};

const PeriodCase kPeriodCases[] = {
    {"Expired", -48h, -1s, "Current user certificate has expired"},
    {"NotYetValid", 1h, 48h, "Certificate is not yet valid"},
};

class ChallengePeriodTest : public ChallengeTest, public testing::WithParamInterface<PeriodCase> {};

// The certificate belongs to the token's own key, which would otherwise pass, so the period is the
// only reason left to refuse it.
TEST_P(ChallengePeriodTest, NothingIsSigned)
{
    const PeriodCase& testCase = GetParam();
    Token& token = gostToken();
    try {
        token.checkChallenge(certificatePem(key_.get(), testCase.notBefore, testCase.notAfter), kId);
        FAIL() << "the check ran";
    } catch (const KestrixException& error) {
        EXPECT_STREQ(error.what(), testCase.message);
    }
    EXPECT_TRUE(signInits().empty());
}

INSTANTIATE_TEST_SUITE_P(Periods, ChallengePeriodTest, testing::ValuesIn(kPeriodCases),
                         [](const testing::TestParamInfo<PeriodCase>& testCase) { return testCase.param.name; });

TEST_F(ChallengeTest, EveryCheckDrawsItsChallengeFromTheCryptoLibrary)
{
    Token& token = gostToken();
    // Made before either generator is in place, because signing a certificate may itself draw
    // random bytes and would fail under the refusing one.
    const std::string pem = certificatePem(key_.get());
    {
        const RandomDraws draws;
        EXPECT_TRUE(token.checkChallenge(pem, kId));
        EXPECT_TRUE(token.checkChallenge(pem, kId));
        // A challenge is 256 bytes long. Two checks must give exactly two such draws, and
        // different ones, or an old signature could be replayed.
        const std::vector<Bytes> challenges = draws.ofLength(256);
        ASSERT_EQ(challenges.size(), 2u);
        EXPECT_NE(challenges[0], challenges[1]);
    }
    // The two checks that passed have signed; without this the final expectation would see their
    // calls.
    directory().clearRecordedCalls(kToken);
    {
        const RandomDraws refusing(/*refuse=*/true);
        // A failed draw must end the check with an error before signing, not let it go on with a
        // predictable or unfilled buffer.
        EXPECT_THROW(token.checkChallenge(pem, kId), OpensslError);
    }
    EXPECT_TRUE(signInits().empty());
}

} // namespace
} // namespace Kestrix
