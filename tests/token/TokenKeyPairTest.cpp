// Key pairs the token object generates and deletes: what the token stores,
// which mechanisms it must offer, the key that signs on the token, and what
// deletion leaves.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "OpensslOwners.h"
#include "Shell.h"
#include "TempDir.h"
#include "TokenKeyFixture.h"
#include "token/CertificateRequest.h"
#include "token/ObjectAttributes.h"
#include "token/TokenExceptions.h"

namespace Kestrix {
namespace {

using namespace TokenTest;
using KestrixTest::MdCtx;
using KestrixTest::Pkey;
using TestToken::AttributeValues;
using TestToken::StoredObject;
using TestToken::TokenState;
using TokenTest::PrintTo;
using vondrel::pkcs11::AttributeMap;
using vondrel::pkcs11::AttributeType;
using vondrel::pkcs11::TypedAttribute;
namespace Attr = TestToken::Attr;

// The id most tests give the pair they work on. The label expected beside it is these eight bytes
// as lowercase hexadecimal, so kId and kIdLabel have to change together.
const Bytes kId{0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f, 0x60, 0x71};
const char* const kIdLabel = "0a1b2c3d4e5f6071";
// This value and the two below have the top bit set, the range PKCS #11 leaves to vendors, so they
// must agree with what the test token stores, lists and records.
constexpr CK_KEY_TYPE kGost512KeyType = 0xD4321003UL;
constexpr CK_MECHANISM_TYPE kGost512KeyPairGen = 0xD4321005UL;
constexpr CK_MECHANISM_TYPE kGost512Sign = 0xD4321006UL;

// Signs in one shot with the given key, asking OpenSSL twice: first without a buffer for the size,
// then for the signature itself. Any failure gives an empty result, which the callers catch by
// asserting the size. The GOST tests pass a null digest and leave its choice to the key; the RSA
// test passes SHA-256.
Bytes digestSign(EVP_PKEY* key, const EVP_MD* digest, const Bytes& message)
{
    MdCtx context(EVP_MD_CTX_new());
    std::size_t length = 0;
    if (EVP_DigestSignInit(context.get(), nullptr, digest, nullptr, key) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &length, message.data(), message.size()) != 1) {
        return {};
    }
    Bytes signature(length);
    if (EVP_DigestSign(context.get(), signature.data(), &length, message.data(), message.size()) != 1) {
        return {};
    }
    // The size query gives only an upper bound, while the second call sets length to the bytes it
    // wrote.
    signature.resize(length);
    return signature;
}

// Gives 1 only for a signature that matches. A failed setup gives -1, which would count as true in
// a condition, so callers compare the result with 1.
int digestVerify(EVP_PKEY* key, const EVP_MD* digest, const Bytes& message, const Bytes& signature)
{
    MdCtx context(EVP_MD_CTX_new());
    if (EVP_DigestVerifyInit(context.get(), nullptr, digest, nullptr, key) != 1) {
        return -1;
    }
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(), message.size());
}

// The key's public half alone, as a software key of the crypto library.
Pkey publicHalf(EVP_PKEY* key)
{
    // With a null pointer here i2d_PUBKEY allocates the buffer itself, and the caller has to free
    // it.
    unsigned char* der = nullptr;
    // Encoding to DER and decoding again carries over nothing but the public key, so the result
    // has no tie to the token and a verification with it runs in software.
    const int length = i2d_PUBKEY(key, &der);
    // d2i_PUBKEY moves the pointer it is given past what it read, so it gets a copy and der still
    // points to the start for OPENSSL_free.
    const unsigned char* cursor = der;
    Pkey result(length > 0 ? d2i_PUBKEY(nullptr, &cursor, length) : nullptr);
    OPENSSL_free(der);
    return result;
}

// Checks the listed attributes only; others on the object are ignored. The messages name the
// attribute type in hexadecimal, as all the mismatches come from the same two lines.
void expectAttributes(const StoredObject& object, const AttributeValues& expected)
{
    for (const auto& [type, value] : expected) {
        const TestToken::Bytes* stored = Attr::find(object.attributes, type);
        // A missing attribute ends this function, as there is no value left to compare, but not
        // the test that called it.
        ASSERT_NE(stored, nullptr) << "attribute 0x" << std::hex << type;
        EXPECT_EQ(*stored, value) << "attribute 0x" << std::hex << type;
    }
}

// The result points into the vector passed in, so that vector must outlive it and stay unchanged.
// With several objects of the class the first one counts; with none the result is null.
const StoredObject* findClass(const std::vector<StoredObject>& objects, CK_OBJECT_CLASS objectClass)
{
    for (const StoredObject& object : objects) {
        if (Attr::readUlong(object.attributes, CKA_CLASS) == objectClass) {
            return &object;
        }
    }
    return nullptr;
}

class KeyPairTest : public TokenKeyFixture {};

// GOST pairs on the test token.
struct GostCase {
    // Becomes the last part of the test's name, where GoogleTest takes only letters, digits and
    // underscores.
    const char* name;
    KeyAlgorithm algorithm;
    CK_KEY_TYPE keyType;
    // Functions instead of values: the parameter bytes are fetched when a test runs, not while the
    // table itself is initialised.
    const TestToken::Bytes& (*keyParams)();
    const TestToken::Bytes& (*digestParams)();
    int pkeyType;
    // In bytes, and used for the signature too: a public key is two coordinates and a signature
    // two numbers of the key's size, so 256 bits give 2 * 32 = 64 and 512 bits give 2 * 64 = 128.
    std::size_t publicValueLength;
    // The one mechanism the token must see in C_SignInit when the new key signs.
    CK_MECHANISM_TYPE signing;
};

const GostCase kGostCases[] = {
    {"Gost256", KeyAlgorithm::gost256, CKK_GOSTR3410, Presets::gostParamSetCryptoProA, Presets::gostDigest256,
     NID_id_GostR3410_2012_256, 64, CKM_GOSTR3410},
    {"Gost512", KeyAlgorithm::gost512, kGost512KeyType, Presets::gostParamSetTc26_512A, Presets::gostDigest512,
     NID_id_GostR3410_2012_512, 128, kGost512Sign},
};

class GostKeyPairTest : public KeyPairTest, public testing::WithParamInterface<GostCase> {};

// Follows one pair all the way: generate it, read both halves from the token's state, sign through
// the returned key, then verify with a software copy of the public half. The last step ties the
// returned key to a working private key on the token.
TEST_P(GostKeyPairTest, TheTokenKeepsThePairAndItsKeySignsThere)
{
    const GostCase& testCase = GetParam();
    Token& token = make(Presets::vondrelQuill3());
    token.loginUser(kUserPin);
    const Pkey key(token.generateKeyPair(testCase.algorithm, kId));
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(EVP_PKEY_get_base_id(key.get()), testCase.pkeyType);

    const std::vector<StoredObject> pair = storedWithId(kId);
    // Exactly two, so a leftover or additional object under the id fails here, and each class
    // lookup below can match only one half.
    ASSERT_EQ(pair.size(), 2u);
    const StoredObject* publicKey = findClass(pair, CKO_PUBLIC_KEY);
    const StoredObject* privateKey = findClass(pair, CKO_PRIVATE_KEY);
    ASSERT_NE(publicKey, nullptr);
    ASSERT_NE(privateKey, nullptr);
    // What the two halves must have in common. Differing parameter sets would make them unusable
    // as one pair.
    const AttributeValues both{
        {CKA_KEY_TYPE, Attr::ulong(testCase.keyType)},  {CKA_LABEL, Attr::text(kIdLabel)},
        {CKA_TOKEN, Attr::boolean(true)},               {CKA_GOSTR3410_PARAMS, testCase.keyParams()},
        {CKA_GOSTR3411_PARAMS, testCase.digestParams()},
    };
    expectAttributes(*publicKey, both);
    // A false CKA_PRIVATE leaves the public half visible without a login, while the private half
    // below must be hidden until the user logs in.
    expectAttributes(*publicKey, {{CKA_VERIFY, Attr::boolean(true)}, {CKA_PRIVATE, Attr::boolean(false)}});
    expectAttributes(*privateKey, both);
    expectAttributes(*privateKey, {{CKA_SIGN, Attr::boolean(true)},
                                   {CKA_PRIVATE, Attr::boolean(true)},
                                   {CKA_DERIVE, Attr::boolean(true)}});
    EXPECT_EQ(Attr::find(publicKey->attributes, CKA_VALUE)->size(), testCase.publicValueLength);

    // Drops the calls made while the pair was generated, so that signInits() shows only what the
    // signature below causes.
    directory().clearRecordedCalls(kToken);
    const Bytes message{'c', 'h', 'a', 'l', 'l', 'e', 'n', 'g', 'e'};
    const Bytes signature = digestSign(key.get(), nullptr, message);
    ASSERT_EQ(signature.size(), testCase.publicValueLength);
    // Proves that the signature was made on the token and by which mechanism. digestSign calls
    // EVP_DigestSign twice, yet one entry is expected: the size query must not start a signing
    // operation of its own.
    EXPECT_EQ(signInits(), std::vector<CK_MECHANISM_TYPE>{testCase.signing});
    const Pkey software = publicHalf(key.get());
    ASSERT_NE(software, nullptr);
    EXPECT_EQ(digestVerify(software.get(), nullptr, message, signature), 1);
}

// GnuTLS checks the request's signature, made on the token.
TEST_P(GostKeyPairTest, RequestSignedWithTheNewKeyPassesCerttool)
{
    Token& token = make(Presets::vondrelQuill3());
    token.loginUser(kUserPin);
    const Pkey key(token.generateKeyPair(GetParam().algorithm, kId));
    ASSERT_NE(key, nullptr);
    DistinguishedName subject;
    subject.country = "RU";
    subject.commonName = "user";
    // Hides the fixture's directory() within this test; signInits() is a member of the fixture and
    // still reaches the module's directory.
    const KestrixTest::TempDir directory;
    const std::string request = directory.write("request.pem", createCertificateRequest(key.get(), subject)).string();
    // The error stream is merged into the output, so the failure messages below show what certtool
    // complained about.
    const KestrixTest::ShellResult info = KestrixTest::shell("certtool --crq-info --infile " + request + " 2>&1");
    EXPECT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find("Self signature: verified"), std::string::npos) << info.output;
    // The recorded calls are not cleared in this test, so the single entry also says that
    // generating the pair signed nothing: the request is the only thing signed.
    EXPECT_EQ(signInits(), std::vector<CK_MECHANISM_TYPE>{GetParam().signing});
}

// The case name ends the test's name, for example
// Algorithms/GostKeyPairTest.RequestSignedWithTheNewKeyPassesCerttool/Gost512.
INSTANTIATE_TEST_SUITE_P(Algorithms, GostKeyPairTest, testing::ValuesIn(kGostCases),
                         [](const testing::TestParamInfo<GostCase>& testCase) { return testCase.param.name; });

// Runs on SoftHSM2, not on the test token module, so storedWithId() and signInits() have nothing
// to show here. The public key is looked up through the token object itself, and the signature is
// checked by verifying it in software.
TEST_F(KeyPairTest, RsaPairHas2048BitsAndTheTokensExponent)
{
    Token& token = makeSoftHsm();
    token.loginUser(kUserPin);
    const Pkey key(token.generateKeyPair(KeyAlgorithm::rsa, kId));
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(EVP_PKEY_get_base_id(key.get()), EVP_PKEY_RSA);
    EXPECT_EQ(EVP_PKEY_get_bits(key.get()), 2048);

    // No exponent was asked for, so SoftHSM2 gives its own, 65537.
    const std::vector<vondrel::pkcs11::Object> publicKeys = token.findObjects(
        AttributeMap(TypedAttribute<AttributeType::class_>(vondrel::pkcs11::ObjectClass::publicKey),
                     TypedAttribute<AttributeType::id>(kId)));
    ASSERT_EQ(publicKeys.size(), 1u);
    // The exponent is a big-endian number without leading zeros: 01 00 01 is 65536 + 1 = 65537.
    EXPECT_EQ(details::readAttribute<AttributeType::publicExponent>(publicKeys.front()),
              (std::vector<unsigned char>{0x01, 0x00, 0x01}));
    EXPECT_EQ(details::readAttribute<AttributeType::label>(publicKeys.front()), kIdLabel);

    const Bytes message{'c', 'h', 'a', 'l', 'l', 'e', 'n', 'g', 'e'};
    const Bytes signature = digestSign(key.get(), EVP_sha256(), message);
    // An RSA signature is as long as the modulus: 2048 / 8 = 256 bytes.
    ASSERT_EQ(signature.size(), 256u);
    const Pkey software = publicHalf(key.get());
    ASSERT_NE(software, nullptr);
    EXPECT_EQ(digestVerify(software.get(), EVP_sha256(), message, signature), 1);
}

// A token that does not list the algorithm's mechanism.
struct MissingMechanismCase {
    const char* name;
    KeyAlgorithm algorithm;
    // The token's whole mechanism list, in place of the preset's. Each case keeps the generation
    // mechanisms of the other two algorithms, so a refusal can only come from the one left out. A
    // check that accepted any key pair mechanism would let these cases through.
    std::vector<CK_MECHANISM_TYPE> listed;
    const char* message;
};

const MissingMechanismCase kMissingMechanismCases[] = {
    {"Gost256", KeyAlgorithm::gost256, {kGost512KeyPairGen, CKM_RSA_PKCS_KEY_PAIR_GEN},
     "Token doesn't support gost256"},
    {"Gost512", KeyAlgorithm::gost512, {CKM_GOSTR3410_KEY_PAIR_GEN, CKM_RSA_PKCS_KEY_PAIR_GEN},
     "Token doesn't support gost512"},
    {"Rsa", KeyAlgorithm::rsa, {CKM_GOSTR3410_KEY_PAIR_GEN, kGost512KeyPairGen}, "Token doesn't support RSA"},
};

class MissingMechanismTest : public KeyPairTest, public testing::WithParamInterface<MissingMechanismCase> {};

// The check has to come before the token is asked to generate anything: the exception must name
// the algorithm, and the number of stored objects must not change.
TEST_P(MissingMechanismTest, IsRefusedBeforeAnythingIsMade)
{
    const MissingMechanismCase& testCase = GetParam();
    TokenState state = Presets::vondrelQuill3();
    state.mechanisms = testCase.listed;
    Token& token = make(state);
    token.loginUser(kUserPin);
    // Compared with the count afterwards instead of zero, since a preset may bring objects of its
    // own.
    const std::size_t objectsBefore = stored().objects.size();
    try {
        const Pkey key(token.generateKeyPair(testCase.algorithm, kId));
        // FAIL records the failure and returns without throwing, so the handler below does not
        // swallow it. An exception of another type passes the handler and fails the test as well.
        FAIL() << "a key pair was generated";
    } catch (const BadArgumentsError& error) {
        EXPECT_STREQ(error.what(), testCase.message);
        EXPECT_EQ(error.userMessage(), "");
    }
    EXPECT_EQ(stored().objects.size(), objectsBefore);
}

INSTANTIATE_TEST_SUITE_P(Algorithms, MissingMechanismTest, testing::ValuesIn(kMissingMechanismCases),
                         [](const testing::TestParamInfo<MissingMechanismCase>& testCase) {
                             return testCase.param.name;
                         });

// A refused generation names the token's refusal, untranslated.
TEST_F(KeyPairTest, RefusedGenerationIsASessionError)
{
    Token& token = make(Presets::vondrelQuill3());
    token.loginUser(kUserPin);
    // Has to be used up by the first attempt: the second one below expects a different code, the
    // token's own refusal.
    directory().addFault("C_GenerateKeyPair", CKR_DEVICE_ERROR);
    try {
        const Pkey key(token.generateKeyPair(KeyAlgorithm::gost256, kId));
        FAIL() << "a key pair was generated";
    } catch (const TokenSessionError& error) {
        EXPECT_STREQ(error.what(), "Failed to generate a key pair: PKCS11: CKR_DEVICE_ERROR");
        EXPECT_EQ(error.userMessage(), "");
    }
    // Without the user the token itself refuses to create a private key, so the second message
    // carries its code and no injected one.
    token.logout();
    try {
        const Pkey key(token.generateKeyPair(KeyAlgorithm::gost256, kId));
        FAIL() << "a private key was made without the user";
    } catch (const TokenSessionError& error) {
        EXPECT_STREQ(error.what(), "Failed to generate a key pair: PKCS11: CKR_USER_NOT_LOGGED_IN");
    }
    // Neither attempt may leave half a pair behind.
    EXPECT_TRUE(storedWithId(kId).empty());
}

// A pair that the engine cannot wrap would be a key pair nobody can use.
TEST_F(KeyPairTest, PairTheEngineRefusesIsRemovedAndReported)
{
    Token& token = make(Presets::vondrelQuill3());
    token.loginUser(kUserPin);
    // The engine's first look at the new pair is its key type.
    directory().addFault("C_GetAttributeValue", CKR_DEVICE_ERROR);
    // The fault must strike after the pair is created. If generateKeyPair came to read an
    // attribute earlier, it would fail there and the check for removal below would prove nothing.
    EXPECT_THROW(const Pkey key(token.generateKeyPair(KeyAlgorithm::gost256, kId)), TokenSessionError);
    EXPECT_TRUE(storedWithId(kId).empty());
}

// Deleting: certificates, public and private keys of the matched id go;
// other ids stay.
TEST_F(KeyPairTest, DeletionTakesEverythingUnderTheMatchedId)
{
    const Bytes otherId{0x77};
    TokenState state = Presets::vondrelQuill3();
    Presets::GostKeyRequest userKey;
    // Stored with the "_S" suffix while the deletion below is given the bare id, so the test also
    // covers the matching of suffixed ids.
    userKey.id = withSuffix(kId, "_S");
    Presets::addGostKeyPair(state, userKey);
    // The value is an empty DER sequence, no real certificate: deletion has to go by class and id
    // without parsing the contents.
    state.addObject(certificateObject(withSuffix(kId, "_S"), {0x30, 0x00}, "user"));
    Presets::GostKeyRequest otherKey;
    otherKey.id = otherId;
    Presets::addGostKeyPair(state, otherKey);
    state.addObject(certificateObject(otherId, {0x30, 0x00}, "other"));
    Token& token = make(state);
    token.loginUser(kUserPin);

    token.deleteKeyPair(kId);
    EXPECT_TRUE(storedWithId(withSuffix(kId, "_S")).empty());
    // The public key, the private key and the certificate of the other id.
    EXPECT_EQ(storedWithId(otherId).size(), 3u);
}

// The missing private key must not stop the deletion: the certificate and the public key go first,
// then the exception is thrown. A caller that gets this error therefore finds nothing left under
// the id.
TEST_F(KeyPairTest, DeletionWithoutPrivateKeyReportsItAfterTheRest)
{
    TokenState state = Presets::vondrelQuill3();
    state.addObject(certificateObject(kId, {0x30, 0x00}, "user"));
    // Written out by hand because Presets::addGostKeyPair would add a private key too.
    state.addObject({{CKA_CLASS, Attr::ulong(CKO_PUBLIC_KEY)},
                     {CKA_KEY_TYPE, Attr::ulong(CKK_GOSTR3410)},
                     {CKA_TOKEN, Attr::boolean(true)},
                     {CKA_VERIFY, Attr::boolean(true)},
                     {CKA_ID, kId}});
    Token& token = make(state);
    token.loginUser(kUserPin);
    try {
        token.deleteKeyPair(kId);
        FAIL() << "no private key was reported";
    } catch (const BadTokenContent& error) {
        EXPECT_STREQ(error.what(), "No private key found on token");
        EXPECT_EQ(error.userMessage(), "Authentication failed. Contact the Administrator");
    }
    EXPECT_TRUE(storedWithId(kId).empty());
}

// The pair that belongs to a certificate, among pairs of other ids.
struct FindCase {
    const char* name;
    // Chooses the module: RSA runs on a SoftHSM2 token, both GOST algorithms on the test token.
    bool softHsm;
    KeyAlgorithm algorithm;
};

const FindCase kFindCases[] = {
    {"Rsa", true, KeyAlgorithm::rsa},
    {"Gost256", false, KeyAlgorithm::gost256},
    {"Gost512", false, KeyAlgorithm::gost512},
};

class FindKeyIdTest : public KeyPairTest, public testing::WithParamInterface<FindCase> {};

TEST_P(FindKeyIdTest, IdOfThePairWithTheCertificatesKey)
{
    const FindCase& testCase = GetParam();
    Token& token = testCase.softHsm ? makeSoftHsm() : make(Presets::vondrelQuill3());
    token.loginUser(kUserPin);
    // The wanted pair is generated between two others of the same algorithm, so a search that
    // simply takes the first or the last key returns 01 or 02 and fails.
    const Pkey before(token.generateKeyPair(testCase.algorithm, {0x01}));
    const Pkey key(token.generateKeyPair(testCase.algorithm, kId));
    const Pkey after(token.generateKeyPair(testCase.algorithm, {0x02}));
    ASSERT_NE(key, nullptr);
    // certificatePem is given the key but not its id, so the id can only be found by comparing
    // public keys.
    EXPECT_EQ(token.findKeyIdByCertificate(certificatePem(key.get())), kId);

    // Of the same type as the token's keys, so the refusal must come from comparing the key
    // values, not from the algorithm.
    const EvpPkeyOwner foreign = softwareKey(EVP_PKEY_get_base_id(key.get()));
    try {
        token.findKeyIdByCertificate(certificatePem(foreign.get()));
        FAIL() << "a foreign certificate found a key";
    } catch (const BadTokenContent& error) {
        EXPECT_STREQ(error.what(), "Key not found on token");
        EXPECT_EQ(error.userMessage(), "Authentication failed. Contact the Administrator");
    }
}

INSTANTIATE_TEST_SUITE_P(Algorithms, FindKeyIdTest, testing::ValuesIn(kFindCases),
                         [](const testing::TestParamInfo<FindCase>& testCase) { return testCase.param.name; });

// The token holds no pairs, so a search would end in "Key not found on token". The other message
// shows that the certificate's key type is turned down on its own account.
TEST_F(KeyPairTest, EcCertificateHasNoPairToFind)
{
    Token& token = makeSoftHsm();
    token.loginUser(kUserPin);
    const EvpPkeyOwner key = softwareKey(EVP_PKEY_EC);
    try {
        token.findKeyIdByCertificate(certificatePem(key.get()));
        FAIL() << "an EC certificate found a key";
    } catch (const BadTokenContent& error) {
        EXPECT_STREQ(error.what(), "Unsupported key type: unknown");
        EXPECT_EQ(error.userMessage(), "Authentication failed. Contact the Administrator");
    }
}

} // namespace
} // namespace Kestrix
