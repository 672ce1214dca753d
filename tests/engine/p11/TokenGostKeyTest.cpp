// GOST R 34.10-2012 key pairs on the test token module become engine keys:
// requests and certificates they sign on the token pass GnuTLS's certtool;
// VKO and KEG reach the token with their parameters laid out byte for byte
// and agree with the peer's software side; digests run on several tokens,
// which must agree.
#include "EngineTestSupport.h"
#include "Shell.h"
#include "TempDir.h"

#include "p11/P11Dealers.h"
#include "p11/P11Mechanisms.h"
#include "p11/TokenKeyObjects.h"
#include "base/XtengErrors.h"
#include "pkcs11/Pkcs11.h"
#include "testtoken/control/ModuleDirectory.h"
#include "testtoken/control/ModuleInstall.h"
#include "testtoken/control/Presets.h"
#include "vd_engine_p11.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace enginetest {
namespace {

using KestrixTest::shell;
using TestToken::Presets::kDefaultUserPin;

// Drives GOST keys held on a token through ordinary OpenSSL calls and compares the engine's result
// with the same work in software and with the calls the test module recorded. The fixture
// describes two tokens, loads the module, logs in on slot 0 and wraps that session in an engine
// session; generate makes a key pair there and tokenKey turns its handles into an EVP_PKEY. Tests
// clear the recorded calls just before the operation they study, so that later counts belong to
// it. Error checks read the oldest queue entry, so the queue has to be emptied between steps.
const auto* const registered = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

// Names of the two tokens in the module directory. calls() reads the record of the first one only,
// so what the second token is asked to do does not show up in the counts.
constexpr const char* kFirst = "first";
constexpr const char* kSecond = "second";

struct EngineSessionFree {
    void operator()(VD_ENG_P11_SESS* session) const { vd_eng_p11_sess_free(session); }
};
using EngineSession = std::unique_ptr<VD_ENG_P11_SESS, EngineSessionFree>;

// Zero is CK_INVALID_HANDLE in PKCS#11, so a pair for which generation wrote nothing back names no
// object at all.
struct KeyPair {
    CK_OBJECT_HANDLE privateKey = 0;
    CK_OBJECT_HANDLE publicKey = 0;
};

// Peeks at the oldest error and leaves it queued, so repeated calls give the same answer until
// ERR_get_error or ERR_clear_error removes it. An empty queue and an error raised by another
// library both give 0, which therefore means "no engine reason in front", not "no error".
int firstOnQueue()
{
    const unsigned long error = ERR_peek_error();
    return ERR_GET_LIB(error) == ERR_XTENG_library() ? ERR_GET_REASON(error) : 0;
}

// Built by shifting, so the result does not depend on the host's byte order: 64 becomes 40 00 00
// 00. Use it for the packed byte string of the VKO parameter, whose lengths are four bytes wide
// whatever the size of CK_ULONG.
Bytes littleEndian32(uint32_t value)
{
    return {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
            static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
}

// The value exactly as it lies in memory, in the host's width and byte order, which is how a field
// of a PKCS#11 parameter structure appears when its bytes are recorded. With an 8-byte
// little-endian CK_ULONG, 32 becomes 20 followed by seven zero bytes, unlike the four bytes of
// littleEndian32.
Bytes ulongBytes(CK_ULONG value)
{
    Bytes bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// Joins the parts in the order given with nothing between them; an empty part adds no bytes.
Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Two tokens with the GOST mechanisms in slots 0 and 1 of one module; a
// logged-in read/write session on the first.
class TokenGostTest : public ::testing::Test {
protected:
    TokenGostTest()
        : directory_(TestToken::ModuleDirectory::create(dir_ / "state", TestToken::Presets::belmoLibrary()))
    {
    }

    // The order matters: the directory is filled and the environment variable set before the
    // module is loaded, and the login precedes the engine session built over the same handle. When
    // an ASSERT fails here googletest skips the test body but still runs TearDown.
    void SetUp() override
    {
        ERR_clear_error();
        TestToken::LibraryConfig library = TestToken::Presets::belmoLibrary();
        // Two readers, so that a digest can be run on two tokens at once. The tests that work with
        // keys use slot 0 alone.
        library.slots = {{0, "Reader 0"}, {1, "Reader 1"}};
        directory_.setLibrary(library);
        directory_.addToken(kFirst, TestToken::Presets::vondrelQuill3("0000000B"));
        directory_.addToken(kSecond, TestToken::Presets::vondrelQuill3("0000001B"));
        directory_.insert(0, kFirst);
        directory_.insert(1, kSecond);
        ::setenv("KESTRIX_TESTTOKEN_DIR", directory_.root().c_str(), 1);
        module_ = std::make_unique<vondrel::pkcs11::Pkcs11>(TestToken::builtModulePath().string());
        session_ = open(0);
        // A PKCS#11 login covers the program's sessions on this one token. The session later
        // opened on slot 1 stays without a login, which suffices for the digests it is used for.
        // The casts are there because C_Login takes a non-const PIN pointer.
        ASSERT_EQ(p11()->C_Login(session_, CKU_USER,
                                 reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(kDefaultUserPin)),
                                 std::strlen(kDefaultUserPin)),
                  CKR_OK);
        engineSession_.reset(vd_eng_p11_sess_new(p11(), session_, 0, nullptr));
        ASSERT_NE(engineSession_, nullptr) << drainErrors();
    }

    // Undoes SetUp in reverse: the engine session is freed while the module it was built over is
    // still loaded. Both pointers may be null here after a failed SetUp, and resetting a null
    // pointer does nothing.
    void TearDown() override
    {
        engineSession_.reset();
        module_.reset();
        ::unsetenv("KESTRIX_TESTTOKEN_DIR");
    }

    CK_FUNCTION_LIST_PTR p11() const { return module_->getFunctionList(); }
    VD_ENG_P11_SESS* engineSession() const { return engineSession_.get(); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // CKF_SERIAL_SESSION is mandatory in PKCS#11. The check is an EXPECT because an ASSERT cannot
    // be used in a function that returns a value; after a failed open the caller normally gets 0,
    // which is no valid session handle.
    CK_SESSION_HANDLE open(CK_SLOT_ID slot)
    {
        CK_SESSION_HANDLE handle = 0;
        EXPECT_EQ(p11()->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &handle), CKR_OK);
        return handle;
    }

    // Generated through the engine session as the token model asks for it.
    KeyPair generate(const Bytes& paramSet, const Bytes& digestParams)
    {
        // An 11-byte parameter set whose tenth byte is 2 counts as the 512-bit kind, anything else
        // as the 256-bit kind. The size is tested first, so a shorter set is never indexed at 9.
        const bool wide = paramSet.size() == 11 && paramSet[9] == 0x02;
        CK_KEY_TYPE keyType = wide ? vdengine::kKeyTypeGost2012_512 : CKK_GOSTR3410;
        // Key type and generation mechanism are chosen by the same flag and have to stay in step.
        // The mechanism carries no parameter: the curve and digest reach the token through the
        // GOSTR3410 and GOSTR3411 attributes of the two templates.
        CK_MECHANISM mechanism{wide ? 0xD4321005UL : CKM_GOSTR3410_KEY_PAIR_GEN, nullptr, 0};
        CK_OBJECT_CLASS publicClass = CKO_PUBLIC_KEY;
        CK_OBJECT_CLASS privateClass = CKO_PRIVATE_KEY;
        CK_BBOOL yes = CK_TRUE;
        CK_BBOOL no = CK_FALSE;
        // Copies, because CK_ATTRIBUTE holds non-const pointers and the presets come in as const
        // references. The templates point into these locals, which live until the call below has
        // returned.
        Bytes params = paramSet;
        Bytes digest = digestParams;
        CK_ATTRIBUTE publicTemplate[] = {{CKA_CLASS, &publicClass, sizeof publicClass},
                                         {CKA_KEY_TYPE, &keyType, sizeof keyType},
                                         {CKA_TOKEN, &yes, 1},
                                         {CKA_PRIVATE, &no, 1},
                                         {CKA_VERIFY, &yes, 1},
                                         {CKA_GOSTR3410_PARAMS, params.data(), params.size()},
                                         {CKA_GOSTR3411_PARAMS, digest.data(), digest.size()}};
        // Only the private half gets CKA_SIGN and CKA_DERIVE, which the signing and agreement
        // tests rely on. The curve and digest attributes repeat those of the public template, so
        // both objects describe the same kind of key.
        CK_ATTRIBUTE privateTemplate[] = {{CKA_CLASS, &privateClass, sizeof privateClass},
                                          {CKA_KEY_TYPE, &keyType, sizeof keyType},
                                          {CKA_TOKEN, &yes, 1},
                                          {CKA_PRIVATE, &yes, 1},
                                          {CKA_SIGN, &yes, 1},
                                          {CKA_DERIVE, &yes, 1},
                                          {CKA_GOSTR3410_PARAMS, params.data(), params.size()},
                                          {CKA_GOSTR3411_PARAMS, digest.data(), digest.size()}};
        KeyPair pair;
        // The 7 and 8 are the lengths of the two templates and must change together with them. The
        // public handle is passed before the private one, the reverse of the order in KeyPair. A
        // failure is recorded without stopping the test, and the pair is returned as it stands.
        EXPECT_EQ(vd_eng_p11_sess_generate_key_pair(engineSession(), &mechanism, publicTemplate, 7, privateTemplate,
                                                    8, &pair.publicKey, &pair.privateKey),
                  1)
            << drainErrors();
        return pair;
    }

    // With withPrivate false the engine is given handle 0 for the private key, which makes a key
    // that can only verify. No check is made here, since one test expects the null result; callers
    // have to test the returned pointer themselves.
    Pkey tokenKey(const KeyPair& pair, bool withPrivate = true)
    {
        return Pkey(vd_eng_new_p11_evp_pkey(engineSession(), withPrivate ? pair.privateKey : 0, pair.publicKey));
    }

    // Returns copies of the matching calls in recorded order, as the record stands now. A result
    // fetched earlier does not grow with later operations, so it can be indexed after more signing
    // has been done.
    std::vector<TestToken::RecordedCall> calls(const std::string& function)
    {
        std::vector<TestToken::RecordedCall> matching;
        for (const TestToken::RecordedCall& call : directory_.recordedCalls(kFirst))
            if (call.function == function)
                matching.push_back(call);
        return matching;
    }

    // Counts secret key objects visible to the logged-in session, to show that a derived key was
    // not left behind. At most 8 are reported, enough for callers that expect 0.
    // C_FindObjectsFinal is needed because an open search would make the next C_FindObjectsInit on
    // this session fail.
    size_t secretKeysOnToken()
    {
        CK_OBJECT_CLASS secretClass = CKO_SECRET_KEY;
        CK_ATTRIBUTE match{CKA_CLASS, &secretClass, sizeof secretClass};
        CK_OBJECT_HANDLE found[8];
        CK_ULONG count = 0;
        EXPECT_EQ(p11()->C_FindObjectsInit(session_, &match, 1), CKR_OK);
        EXPECT_EQ(p11()->C_FindObjects(session_, found, 8, &count), CKR_OK);
        EXPECT_EQ(p11()->C_FindObjectsFinal(session_), CKR_OK);
        return count;
    }

    // Declaration order carries the lifetimes: dir_ exists before the constructor builds
    // directory_ inside it, and destruction runs the other way, so the temporary directory goes
    // last.
    KestrixTest::TempDir dir_;
    TestToken::ModuleDirectory directory_;
    std::unique_ptr<vondrel::pkcs11::Pkcs11> module_;
    CK_SESSION_HANDLE session_ = 0;
    EngineSession engineSession_;
};

// The parameter sets are held as functions and called in the test body, so filling this table
// during static initialisation needs none of their bytes.
struct GostSigningCase {
    const char* name;
    const Bytes& (*paramSet)();
    const Bytes& (*digestParams)();
    int keyType;
    int paramsetNid;
    int digestNid;
    CK_MECHANISM_TYPE mechanism;
    size_t signatureLength;
};

// googletest finds this by argument lookup when it describes a parameter; without it the report
// would show the raw bytes of the structure.
void PrintTo(const GostSigningCase& c, std::ostream* os)
{
    *os << c.name;
}

class TokenGostSigning : public TokenGostTest, public ::testing::WithParamInterface<GostSigningCase> {};

// Builds a PKCS #10 request whose self signature is made with the given key, hence on the token
// for a token key. An empty string means that the public key could not be set or the signing
// failed. X509_REQ_sign returns the signature's length on success, so the test is for 0 or less,
// not for 1.
std::string requestPem(EVP_PKEY* key, const EVP_MD* md)
{
    std::unique_ptr<X509_REQ, decltype(&X509_REQ_free)> request(X509_REQ_new(), X509_REQ_free);
    X509_NAME* name = X509_REQ_get_subject_name(request.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("gost token"), -1,
                               -1, 0);
    if (!X509_REQ_set_pubkey(request.get(), key) || X509_REQ_sign(request.get(), key, md) <= 0)
        return {};
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_X509_REQ(bio.get(), request.get());
    char* data = nullptr;
    // The pointer leads into the BIO's own memory, which has no terminating zero. The string is
    // therefore built from pointer and length, and copied before the BIO is freed on return.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(length));
}

TEST_P(TokenGostSigning, RequestsAndCertificatesSignedOnTheTokenPassCerttool)
{
    const GostSigningCase& c = GetParam();
    Pkey key = tokenKey(generate(c.paramSet(), c.digestParams()));
    ASSERT_NE(key, nullptr) << drainErrors();
    EXPECT_EQ(EVP_PKEY_get_base_id(key.get()), c.keyType);
    // A borrowed pointer into the EVP_PKEY, valid while key lives and not to be freed. The engine
    // carries GOST keys as an EC_KEY, whose group tells which parameter set was picked.
    const EC_KEY* ecKey = static_cast<const EC_KEY*>(EVP_PKEY_get0(key.get()));
    ASSERT_NE(ecKey, nullptr);
    EXPECT_EQ(EC_GROUP_get_curve_name(EC_KEY_get0_group(ecKey)), c.paramsetNid);

    // The token signs what the crypto library hashed.
    directory_.clearRecordedCalls(kFirst);
    const EVP_MD* md = EVP_get_digestbynid(c.digestNid);
    const Bytes message{'t', 'b', 's'};
    const Bytes signature = digestSign(key.get(), md, message);
    // A GOST signature is two numbers of the key's size: twice 32 bytes give 64 for a 256-bit key,
    // twice 64 give 128 for a 512-bit one.
    EXPECT_EQ(signature.size(), c.signatureLength) << drainErrors();
    EXPECT_EQ(digestVerify(key.get(), md, message, signature), 1);
    // Fetched before the request and the certificate are signed, since each of those asks the
    // token for a further signature. Verification has already run by now, so a count of one also
    // shows that it started no signature on the token.
    const auto signInits = calls("C_SignInit");
    ASSERT_EQ(signInits.size(), 1u);
    EXPECT_EQ(signInits[0].mechanism, c.mechanism);

    const std::string request = requestPem(key.get(), md);
    ASSERT_FALSE(request.empty()) << drainErrors();
    writeFile(path("req.pem"), request);
    // Both the exit status and the verdict line are checked, so a run that ends with 0 without
    // stating that the signature holds still fails. Standard error is merged in so that
    // diagnostics show up in the failure message.
    const auto crq = shell("certtool --crq-info --infile " + path("req.pem") + " 2>&1");
    EXPECT_EQ(crq.status, 0) << crq.output;
    EXPECT_NE(crq.output.find("Self signature: verified"), std::string::npos) << crq.output;

    Certificate certificate = selfSigned(key.get(), "gost token");
    ASSERT_NE(certificate, nullptr) << drainErrors();
    writeFile(path("cert.pem"), certificatePem(certificate.get()));
    // The certificate is self-signed, so the same file serves as trust anchor and as the chain to
    // check, and the outcome rests on its own signature and on certtool accepting its fields.
    const auto verified = shell("certtool --verify --load-ca-certificate " + path("cert.pem") + " --infile "
                                + path("cert.pem") + " 2>&1");
    EXPECT_EQ(verified.status, 0) << verified.output;
    EXPECT_NE(verified.output.find("Chain verification output: Verified."), std::string::npos) << verified.output;
}

INSTANTIATE_TEST_SUITE_P(
    KeySizes, TokenGostSigning,
    ::testing::Values(GostSigningCase{"gost2012_256_CryptoProA", TestToken::Presets::gostParamSetCryptoProA,
                                      TestToken::Presets::gostDigest256, NID_id_GostR3410_2012_256,
                                      NID_id_GostR3410_2001_CryptoPro_A_ParamSet, NID_id_GostR3411_2012_256,
                                      CKM_GOSTR3410, 64},
                      GostSigningCase{"gost2012_512_TC26A", TestToken::Presets::gostParamSetTc26_512A,
                                      TestToken::Presets::gostDigest512, NID_id_GostR3410_2012_512,
                                      NID_id_tc26_gost_3410_2012_512_paramSetA, NID_id_GostR3411_2012_512,
                                      0xD4321006UL, 128}),
    [](const ::testing::TestParamInfo<GostSigningCase>& testCase) { return std::string(testCase.param.name); });

// Both keys here have 256 bits, so size cannot decide the outcome. The first shares its key type
// with the CryptoPro A case of the signing tests and differs by curve; the second pairs a known
// curve with a digest of the wrong size.
TEST_F(TokenGostTest, TheParameterSetAndAlgorithmComeFromTheKeysAttributes)
{
    Pkey tc26 = tokenKey(generate(TestToken::Presets::gostParamSetTc26_256A(), TestToken::Presets::gostDigest256()));
    ASSERT_NE(tc26, nullptr) << drainErrors();
    EXPECT_EQ(EVP_PKEY_get_base_id(tc26.get()), NID_id_GostR3410_2012_256);
    EXPECT_EQ(EC_GROUP_get_curve_name(EC_KEY_get0_group(static_cast<const EC_KEY*>(EVP_PKEY_get0(tc26.get())))),
              NID_id_tc26_gost_3410_2012_256_paramSetA);

    // A 256-bit key that names the 512-bit digest is no key the engine knows.
    const KeyPair odd = generate(TestToken::Presets::gostParamSetCryptoProA(), TestToken::Presets::gostDigest512());
    EXPECT_EQ(tokenKey(odd), nullptr);
    EXPECT_EQ(firstOnQueue(), xteng::unknown_oid);
    // Takes the oldest entry off so that the next check sees the one behind it. The failure left
    // two: unknown_oid from the attribute that could not be matched, then unknown_key_type from
    // the caller that gave up on the key.
    ERR_get_error();
    EXPECT_EQ(firstOnQueue(), xteng::unknown_key_type);
    ERR_clear_error();
}

// Asks twice: with a null buffer only the length is set, then the bytes are written into a buffer
// of that size. This is the form in which the peer's key is expected inside the derivation
// parameters, 64 bytes for a 256-bit key.
Bytes publicValue(EVP_PKEY* key)
{
    const EC_KEY* ecKey = static_cast<const EC_KEY*>(EVP_PKEY_get0(key));
    size_t length = 0;
    vdengine::vd_eng_public_key_to_buf(ecKey, nullptr, &length);
    Bytes value(length);
    vdengine::vd_eng_public_key_to_buf(ecKey, value.data(), &length);
    return value;
}

TEST_F(TokenGostTest, VkoReachesTheTokenAsTheVendorsByteStringAndAgreesWithThePeer)
{
    Pkey key = tokenKey(generate(TestToken::Presets::gostParamSetTc26_256A(), TestToken::Presets::gostDigest256()));
    ASSERT_NE(key, nullptr) << drainErrors();
    Pkey peer = generateGostKey(NID_id_GostR3410_2012_256, NID_id_tc26_gost_3410_2012_256_paramSetA);
    const Bytes ukm{1, 2, 3, 4, 5, 6, 7, 8};
    directory_.clearRecordedCalls(kFirst);

    // The agreement is computed from both ends: the token's private key with the peer's public
    // one, then the peer's private key with the token's public one. The single C_DeriveKey counted
    // further down shows that only the first went to the token.
    const Bytes onToken = derive(key.get(), peer.get(), ukm);
    ASSERT_EQ(onToken.size(), 32u) << drainErrors();
    EXPECT_EQ(onToken, derive(peer.get(), key.get(), ukm));
    // The derived key comes into being as an object on the token and is read out from there; it
    // must be gone once the derivation returns.
    EXPECT_EQ(secretKeysOnToken(), 0u);

    const auto derivations = calls("C_DeriveKey");
    ASSERT_EQ(derivations.size(), 1u);
    EXPECT_EQ(derivations[0].mechanism, 0xD4321007UL);
    const Bytes peerValue = publicValue(peer.get());
    ASSERT_EQ(peerValue.size(), 64u);
    // Number, length, peer key, length, UKM, packed without padding: 4 + 4 + 64 + 4 + 8 = 84
    // bytes. The lengths are part of the string, so a UKM of another size would change both the
    // count in front of it and the total.
    const Bytes expected = concat({littleEndian32(1), littleEndian32(64), peerValue, littleEndian32(8), ukm});
    EXPECT_EQ(derivations[0].parameter.size(), 84u);
    EXPECT_EQ(derivations[0].parameter, expected);
    // Spells out the first eight bytes by hand, so the byte order is checked without the helper
    // that built the expected string: 1, then 64 as 40 00 00 00.
    EXPECT_EQ(Bytes(derivations[0].parameter.begin(), derivations[0].parameter.begin() + 8),
              (Bytes{0x01, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00}));

    // A UKM of another length never reaches the token.
    directory_.clearRecordedCalls(kFirst);
    // Four bytes in place of eight. The reason alone would not show where the refusal happened;
    // the empty record checked below does.
    EXPECT_TRUE(derive(key.get(), peer.get(), Bytes{1, 2, 3, 4}).empty());
    EXPECT_EQ(firstOnQueue(), xteng::wrong_ukm_len);
    ERR_clear_error();
    EXPECT_TRUE(calls("C_DeriveKey").empty());
}

TEST_F(TokenGostTest, KegReachesTheTokenInTheEcdhParameterLayoutAndAgreesWithThePeer)
{
    // Each pass generates its own pair and clears the record, so the count of one holds for the
    // second size as well. The agreed key has 64 bytes for both key sizes.
    for (const bool wide : {false, true}) {
        Pkey key = wide ? tokenKey(generate(TestToken::Presets::gostParamSetTc26_512A(),
                                            TestToken::Presets::gostDigest512()))
                        : tokenKey(generate(TestToken::Presets::gostParamSetTc26_256A(),
                                            TestToken::Presets::gostDigest256()));
        ASSERT_NE(key, nullptr) << drainErrors();
        Pkey peer = wide ? generateGostKey(NID_id_GostR3410_2012_512, NID_id_tc26_gost_3410_2012_512_paramSetA)
                         : generateGostKey(NID_id_GostR3410_2012_256, NID_id_tc26_gost_3410_2012_256_paramSetA);
        Bytes ukm(32);
        // Gives the bytes A0 to BF, all different, so a UKM that is shifted, reversed or cut short
        // cannot compare equal.
        for (size_t i = 0; i < ukm.size(); ++i)
            ukm[i] = static_cast<unsigned char>(0xA0 + i);
        directory_.clearRecordedCalls(kFirst);

        // Naming the cipher is what selects KEG. The same call without it performs VKO, as in the
        // test above, with another mechanism and a 32-byte result.
        const Bytes onToken = derive(key.get(), peer.get(), ukm, "kuznyechik");
        ASSERT_EQ(onToken.size(), 64u) << drainErrors();
        EXPECT_EQ(onToken, derive(peer.get(), key.get(), ukm, "kuznyechik")) << "wide " << wide;
        EXPECT_EQ(secretKeysOnToken(), 0u);

        const auto derivations = calls("C_DeriveKey");
        ASSERT_EQ(derivations.size(), 1u);
        EXPECT_EQ(derivations[0].mechanism, 0xD4321039UL);
        const Bytes& parameter = derivations[0].parameter;
        // Five 8-byte fields: KDF, UKM length, UKM pointer, peer key length, peer key pointer.
        // This and the offsets below assume a 64-bit build, where CK_ULONG and pointers both take
        // 8 bytes.
        ASSERT_EQ(parameter.size(), 40u);
        const Bytes peerValue = publicValue(peer.get());
        // Bytes 0 to 15 hold the KDF and the UKM length. Bytes 16 to 23 and 32 to 39 are addresses
        // that differ from run to run, so they are left out and the data they point to is compared
        // instead.
        EXPECT_EQ(Bytes(parameter.begin(), parameter.begin() + 16),
                  concat({ulongBytes(CKD_NULL), ulongBytes(ukm.size())}));
        EXPECT_EQ(Bytes(parameter.begin() + 24, parameter.begin() + 32), ulongBytes(peerValue.size()));
        // The pointed-to buffers come in the order of the pointer fields: UKM first, peer key
        // second. The 2001 derivation uses a structure with the opposite order.
        ASSERT_EQ(derivations[0].pointedData.size(), 2u);
        EXPECT_EQ(derivations[0].pointedData[0], ukm);
        EXPECT_EQ(derivations[0].pointedData[1], peerValue);
    }
}

// The curve is the same as in the 256-bit 2012 tests; it is the digest attribute that makes the
// engine treat the key as a 2001 one, with the older digest and the standard derivation mechanism.
TEST_F(TokenGostTest, A2001KeySignsAndAgreesThroughTheStandardMechanismsOnly)
{
    const KeyPair pair = generate(TestToken::Presets::gostParamSetCryptoProA(), TestToken::Presets::gostDigest2001());
    Pkey key = tokenKey(pair);
    ASSERT_NE(key, nullptr) << drainErrors();
    EXPECT_EQ(EVP_PKEY_get_base_id(key.get()), NID_id_GostR3410_2001);
    const EVP_MD* md = EVP_get_digestbynid(NID_id_GostR3411_94);
    const Bytes message{'2', '0', '0', '1'};
    directory_.clearRecordedCalls(kFirst);
    const Bytes signature = digestSign(key.get(), md, message);
    ASSERT_EQ(signature.size(), 64u) << drainErrors();
    EXPECT_EQ(digestVerify(key.get(), md, message, signature), 1);
    ASSERT_EQ(calls("C_SignInit").size(), 1u);
    EXPECT_EQ(calls("C_SignInit")[0].mechanism, static_cast<CK_MECHANISM_TYPE>(CKM_GOSTR3410));

    Pkey peer = generateGostKey(NID_id_GostR3410_2001, NID_id_GostR3410_2001_CryptoPro_A_ParamSet);
    const Bytes ukm{8, 7, 6, 5, 4, 3, 2, 1};
    const Bytes onToken = derive(key.get(), peer.get(), ukm);
    ASSERT_EQ(onToken.size(), 32u) << drainErrors();
    EXPECT_EQ(onToken, derive(peer.get(), key.get(), ukm));
    const auto derivations = calls("C_DeriveKey");
    ASSERT_EQ(derivations.size(), 1u);
    EXPECT_EQ(derivations[0].mechanism, static_cast<CK_MECHANISM_TYPE>(CKM_GOSTR3410_DERIVE));
    // Again five 8-byte fields, but here each pointer stands before its length: KDF, peer key
    // pointer and length, UKM pointer and length. Hence the peer key comes first in pointedData.
    EXPECT_EQ(derivations[0].parameter.size(), 40u);
    EXPECT_EQ(Bytes(derivations[0].parameter.begin(), derivations[0].parameter.begin() + 8), ulongBytes(CKD_NULL));
    EXPECT_EQ(derivations[0].pointedData, (std::vector<Bytes>{publicValue(peer.get()), ukm}));

    // KEG is for 2012 keys: refused before the token is asked.
    std::unique_ptr<vdengine::TokenGostKeyObject> object(
        vdengine::TokenGostKeyObject::create(engineSession(), pair.privateKey));
    // Works below the EVP layer, on the key object and the dealer themselves, so that deriveKeg
    // can be called with a key it has to turn down. Both are built over the fixture's engine
    // session and are destroyed before it.
    std::unique_ptr<vdengine::GostDealer> dealer(vdengine::GostDealer::create(engineSession()));
    ASSERT_TRUE(object && dealer);
    EXPECT_EQ(object->algorithmNid(), NID_id_GostR3410_2001);
    // Only the two lengths are filled in and the remaining fields stay zero. The expected reason
    // is wrong_key, so the key's algorithm has to be what stops the call.
    vdengine::GostDeriveInput input{};
    input.ukmLength = 24;
    input.peerPublicKeyLength = 64;
    directory_.clearRecordedCalls(kFirst);
    EXPECT_EQ(dealer->deriveKeg(*object, input), nullptr);
    EXPECT_EQ(firstOnQueue(), xteng::wrong_key);
    ERR_clear_error();
    EXPECT_TRUE(calls("C_DeriveKey").empty());
}

// Key transport to the token key: wrapped in software to its public key,
// unwrapped with the key agreement on the token.
TEST_F(TokenGostTest, KeysTransportedToTheTokenKeyAreUnwrappedWithItsAgreementOnTheToken)
{
    Pkey key = tokenKey(generate(TestToken::Presets::gostParamSetTc26_256A(), TestToken::Presets::gostDigest256()));
    ASSERT_NE(key, nullptr) << drainErrors();
    // The values are i * 7, from 0 to 217. None exceeds a byte, so all 32 differ and a misplaced
    // or repeated byte shows.
    Bytes content(32);
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<unsigned char>(i * 7);
    struct TransportCase {
        const char* cipher;
        CK_MECHANISM_TYPE agreement;
    };
    // Without a cipher the transport rests on VKO, with kuznyechik on KEG; the mechanism recorded
    // during unwrapping tells them apart. receive must be given the same cipher as the wrapping.
    for (const TransportCase& c : {TransportCase{nullptr, 0xD4321007UL}, TransportCase{"kuznyechik", 0xD4321039UL}}) {
        std::vector<std::pair<std::string, std::string>> options;
        if (c.cipher != nullptr)
            options.emplace_back("cipher", c.cipher);
        const Bytes transported = transport(key.get(), content, options);
        ASSERT_FALSE(transported.empty()) << drainErrors();
        // Cleared after the wrapping, so the single derivation counted below is the one made by
        // receive.
        directory_.clearRecordedCalls(kFirst);
        EXPECT_EQ(receive(key.get(), transported, c.cipher), content) << drainErrors();
        const auto derivations = calls("C_DeriveKey");
        ASSERT_EQ(derivations.size(), 1u);
        EXPECT_EQ(derivations[0].mechanism, c.agreement);
        EXPECT_EQ(secretKeysOnToken(), 0u);
    }
}

// Two engine keys are made over one pair, the second without its private handle, so the signature
// made by the first must verify under the second.
TEST_F(TokenGostTest, AKeyWithoutPrivateHandleVerifiesButNeitherSignsNorDerives)
{
    const KeyPair pair = generate(TestToken::Presets::gostParamSetCryptoProA(), TestToken::Presets::gostDigest256());
    Pkey full = tokenKey(pair);
    Pkey publicPart = tokenKey(pair, false);
    ASSERT_TRUE(full && publicPart) << drainErrors();
    const EVP_MD* md = EVP_get_digestbynid(NID_id_GostR3411_2012_256);
    const Bytes message{'m'};
    const Bytes signature = digestSign(full.get(), md, message);
    ASSERT_EQ(signature.size(), 64u) << drainErrors();
    EXPECT_EQ(digestVerify(publicPart.get(), md, message, signature), 1);
    EXPECT_TRUE(digestSign(publicPart.get(), md, message).empty());
    EXPECT_EQ(firstReason(ERR_XTENG_library()), xteng::could_not_find_private_key);
    // The peer lies on the same curve as the token key, so the missing private handle is the only
    // obstacle left for the agreement.
    Pkey peer = generateGostKey(NID_id_GostR3410_2012_256, NID_id_GostR3410_2001_CryptoPro_A_ParamSet);
    EXPECT_TRUE(derive(publicPart.get(), peer.get(), Bytes(8, 1)).empty());
    EXPECT_EQ(firstOnQueue(), xteng::could_not_find_private_key);
    ERR_clear_error();
    EXPECT_EQ(vd_eng_invalidate_p11_evp_pkey(publicPart.get()), 1);

    // Invalidated, the full key reaches the token with handle 0.
    ASSERT_EQ(vd_eng_invalidate_p11_evp_pkey(full.get()), 1);
    EXPECT_TRUE(digestSign(full.get(), md, message).empty());
    const int reason = firstReason(ERR_XTENG_library());
    // Handle 0 names nothing, and a module may report that as a bad key handle or as a bad object
    // handle; both are accepted.
    EXPECT_TRUE(reason == xteng::pkcs11_key_handle_invalid || reason == xteng::pkcs11_object_handle_invalid)
        << reason;
}

// In PKCS#11 a C_Sign that only asks for the length, or gets too small a buffer, leaves the
// signature operation active, and the next C_SignInit on the session would fail. The calls below
// do one after the other on one session: query, 127 bytes, 128 bytes. The last succeeds only if
// the first two left nothing pending.
TEST_F(TokenGostTest, AGostSignatureLengthQueryLeavesTheSessionFree)
{
    const KeyPair pair = generate(TestToken::Presets::gostParamSetTc26_512A(), TestToken::Presets::gostDigest512());
    std::unique_ptr<vdengine::TokenGostKeyObject> key(
        vdengine::TokenGostKeyObject::create(engineSession(), pair.privateKey));
    std::unique_ptr<vdengine::GostDealer> dealer(vdengine::GostDealer::create(engineSession()));
    ASSERT_TRUE(key && dealer) << drainErrors();
    const Bytes digest(64, 0x42);
    size_t length = 0;
    ASSERT_EQ(dealer->sign(*key, digest.data(), digest.size(), nullptr, &length), 1) << drainErrors();
    EXPECT_EQ(length, 128u);
    Bytes signature(127);
    length = signature.size();
    EXPECT_EQ(dealer->sign(*key, digest.data(), digest.size(), signature.data(), &length), 0);
    EXPECT_EQ(firstOnQueue(), xteng::pkcs11_buffer_too_small);
    ERR_clear_error();
    signature.resize(128);
    length = signature.size();
    EXPECT_EQ(dealer->sign(*key, digest.data(), digest.size(), signature.data(), &length), 1) << drainErrors();
    EXPECT_EQ(length, 128u);
}

// Hashes the message on the given tokens and returns the digest, or nothing when a step fails.
// result is written only once the final step has been reached, so a caller that presets it can
// tell a refused session from a failed finish.
Bytes digestOnTokens(int nid, std::initializer_list<VD_ENG_P11_SESS*> sessions, const Bytes& message,
                     int* result = nullptr)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    const EVP_MD* md = EVP_get_digestbynid(nid);
    if (EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1)
        return {};
    // Sessions join after the digest is chosen and before any data is fed in, so every token sees
    // the whole message.
    for (VD_ENG_P11_SESS* session : sessions)
        if (vd_eng_md_add1_p11_session(ctx.get(), session) != 1)
            return {};
    Bytes output(static_cast<size_t>(EVP_MD_get_size(md)));
    // In two pieces, and a copy in the middle finishes with the same bytes.
    const size_t half = message.size() / 2;
    EVP_DigestUpdate(ctx.get(), message.data(), half);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> copy(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Taken with half of the message already hashed, so the copy has to carry over the state
    // reached so far. It then gets the same second half, and any difference between the two
    // results counts as a failure.
    if (EVP_MD_CTX_copy_ex(copy.get(), ctx.get()) != 1)
        return {};
    EVP_DigestUpdate(ctx.get(), message.data() + half, message.size() - half);
    EVP_DigestUpdate(copy.get(), message.data() + half, message.size() - half);
    const int done = EVP_DigestFinal_ex(ctx.get(), output.data(), nullptr);
    if (result != nullptr)
        *result = done;
    if (done != 1)
        return {};
    Bytes copied(output.size());
    if (EVP_DigestFinal_ex(copy.get(), copied.data(), nullptr) != 1 || copied != output)
        return {};
    return output;
}

// The reference value, computed with no token session attached. 64 bytes hold the longest digest
// asked for here; the 256-bit ones are cut to the 32 actually written.
Bytes softwareDigest(int nid, const Bytes& message)
{
    Bytes output(64);
    unsigned int length = 0;
    EVP_Digest(message.data(), message.size(), output.data(), &length, EVP_get_digestbynid(nid), nullptr);
    output.resize(length);
    return output;
}

TEST_F(TokenGostTest, DigestsRunOnEveryTokenAndTokensThatDisagreeFail)
{
    // A second engine session over the other slot's token. It is destroyed at the end of the test,
    // before TearDown unloads the module.
    EngineSession second(vd_eng_p11_sess_new(p11(), open(1), 1, nullptr));
    ASSERT_NE(second, nullptr) << drainErrors();
    const Bytes message(100, 'x');
    struct DigestCase {
        int nid;
        CK_MECHANISM_TYPE mechanism;
    };
    for (const DigestCase& c : {DigestCase{NID_id_GostR3411_2012_256, 0xD4321012UL},
                                DigestCase{NID_id_GostR3411_2012_512, 0xD4321013UL},
                                DigestCase{NID_id_GostR3411_94, CKM_GOSTR3411}}) {
        directory_.clearRecordedCalls(kFirst);
        EXPECT_EQ(digestOnTokens(c.nid, {engineSession(), second.get()}, message), softwareDigest(c.nid, message))
            << c.nid << drainErrors();
        const auto inits = calls("C_DigestInit");
        ASSERT_FALSE(inits.empty());
        EXPECT_EQ(inits[0].mechanism, c.mechanism);
    }

    // Only the second token gives altered digests from here on, so the first still returns the
    // true value and the two can disagree.
    directory_.updateToken(kSecond, [](TestToken::TokenState& token) { token.tamperDigests = true; });
    int result = -1;
    // Seeing 0 in place of the preset -1 shows that both sessions were accepted and the mismatch
    // came out in the final step, where the tokens' answers are compared.
    EXPECT_TRUE(digestOnTokens(NID_id_GostR3411_2012_256, {engineSession(), second.get()}, message, &result).empty());
    EXPECT_EQ(result, 0);
    EXPECT_EQ(firstOnQueue(), xteng::wrong_data_from_token);
    ERR_clear_error();
    // Each token alone is taken at its word.
    EXPECT_FALSE(digestOnTokens(NID_id_GostR3411_2012_256, {second.get()}, message).empty()) << drainErrors();

    // A MAC context is no place for a token.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> mac(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    ASSERT_EQ(EVP_DigestInit_ex(mac.get(), EVP_get_digestbynid(NID_kuznyechik_mac), nullptr), 1);
    EXPECT_EQ(vd_eng_md_add1_p11_session(mac.get(), engineSession()), 0);
    EXPECT_EQ(firstOnQueue(), xteng::wrong_context);
    ERR_clear_error();
}

} // namespace
} // namespace enginetest
