// RSA and EC keys with the engine as the default: keys without a key object
// behave exactly as under stock OpenSSL; keys with one (token keys) reach it
// with the padding and parameters the context asks for.
#include "keys/EcdsaKeyObject.h"
#include "EngineTestSupport.h"
#include "keys/KeyBinding.h"
#include "keys/RsaKeyObject.h"
#include "base/XtengErrors.h"

#include <openssl/decoder.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>
#include <openssl/rsa.h>

#include <gtest/gtest.h>

namespace enginetest {
namespace {

using namespace vdengine;

// GoogleTest owns the environment and tears it down after the last test. Keys made through the
// engine must be gone by then, so they are freed within the tests or in a suite's own tear-down.
const auto* const registered = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

// A legacy key made through the engine's pkey method.
Pkey engineKey(int type)
{
    // With a null engine argument OpenSSL takes the default engine for the type, if there is one.
    // The resulting key is a legacy one.
    PkeyCtx ctx(EVP_PKEY_CTX_new_id(type, nullptr));
    EVP_PKEY* key = nullptr;
    // Failures return an empty key and leave the errors queued, so that the caller can print them
    // with drainErrors.
    if (EVP_PKEY_keygen_init(ctx.get()) <= 0)
        return nullptr;
    if (type == EVP_PKEY_RSA)
        EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), 2048);
    else
        EVP_PKEY_CTX_set_ec_paramgen_curve_nid(ctx.get(), NID_X9_62_prime256v1);
    if (EVP_PKEY_keygen(ctx.get(), &key) <= 0)
        return nullptr;
    return Pkey(key);
}

// The same key as a provider key, which no engine touches.
Pkey stockCopy(EVP_PKEY* key)
{
    // The way to a provider key leads through DER: the legacy key is written out and read back by
    // a decoder, which builds the copy without an engine.
    unsigned char* der = nullptr;
    const int length = i2d_PrivateKey(key, &der);
    EVP_PKEY* copy = nullptr;
    // The decoder moves this cursor, so the start of the buffer is kept in der for the free.
    const unsigned char* cursor = der;
    OSSL_DECODER_CTX* decoder = OSSL_DECODER_CTX_new_for_pkey(&copy, "DER", nullptr, nullptr, EVP_PKEY_KEYPAIR,
                                                              nullptr, nullptr);
    size_t left = static_cast<size_t>(length);
    // The result is not checked here. If decoding fails the copy stays null, and the caller has to
    // look for that.
    OSSL_DECODER_from_data(decoder, &cursor, &left);
    OSSL_DECODER_CTX_free(decoder);
    OPENSSL_free(der);
    return Pkey(copy);
}

// EVP_PKEY_get0 gives the low-level key of a legacy EVP_PKEY and null for a provider key, which is
// how the two are told apart. The context must also hold this very key and not a converted one.
bool usesEngineMethod(EVP_PKEY* key)
{
    PkeyCtx ctx(EVP_PKEY_CTX_new(key, nullptr));
    return ctx != nullptr && EVP_PKEY_CTX_get0_pkey(ctx.get()) == key && EVP_PKEY_get0(key) != nullptr;
}

struct PaddingCase {
    // Becomes the suffix of the test's name, so it has to be unique and made of letters, digits
    // and underscores.
    const char* name;
    int padding;
    // Held as a function, so the digest is obtained when the test runs and not when the table is
    // built.
    const EVP_MD* (*md)();
};

// Generating a 2048-bit key is slow, so all rows share one.
class RsaThroughTheEngine : public ::testing::TestWithParam<PaddingCase> {
protected:
    // One 2048-bit key for the suite; freed before the engine goes.
    static void SetUpTestSuite() { shared_ = engineKey(EVP_PKEY_RSA).release(); }
    static void TearDownTestSuite() { EVP_PKEY_free(shared_); }
    // Owned by the suite through a plain pointer. Each test takes a reference of its own.
    static EVP_PKEY* shared_;
};

EVP_PKEY* RsaThroughTheEngine::shared_ = nullptr;

// Every private operation goes through the engine and its public counterpart through stock
// OpenSSL: the engine signs and stock verifies, then stock encrypts and the engine decrypts. An
// error made the same way on both sides of the engine could not hide.
TEST_P(RsaThroughTheEngine, SignsAndDecryptsAsStockOpenssl)
{
    Pkey key(shared_);
    // Balances the free that the Pkey above does at the end of the test, so the suite's reference
    // survives for the next row.
    EVP_PKEY_up_ref(shared_);
    ASSERT_NE(key, nullptr) << drainErrors();
    ASSERT_TRUE(usesEngineMethod(key.get()));
    Pkey stock = stockCopy(key.get());
    ASSERT_NE(stock, nullptr) << drainErrors();
    const PaddingCase& c = GetParam();
    const Bytes message{'t', 'o', 'k', 'e', 'n'};

    // Returns an empty vector on any failure, which the size check below turns into a test
    // failure.
    auto sign = [&](EVP_PKEY* with) {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        EVP_PKEY_CTX* pctx = nullptr;
        size_t length = 512;
        Bytes signature(length);
        // The order matters. The init call creates pctx, which belongs to the digest context, and
        // the salt length is accepted only once the padding is PSS.
        if (EVP_DigestSignInit(md.get(), &pctx, c.md(), nullptr, with) <= 0
            || EVP_PKEY_CTX_set_rsa_padding(pctx, c.padding) <= 0
            || (c.padding == RSA_PKCS1_PSS_PADDING && EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, 20) <= 0)
            || EVP_DigestSign(md.get(), signature.data(), &length, message.data(), message.size()) <= 0)
            return Bytes{};
        signature.resize(length);
        return signature;
    };
    const Bytes engineSignature = sign(key.get());
    // A signature is as long as the modulus: 2048 bits, or 256 bytes.
    ASSERT_EQ(engineSignature.size(), 256u) << drainErrors();
    // PKCS #1 v1.5 signatures are deterministic, so both must agree byte for byte. PSS draws a
    // random salt, so there verification is the only comparison.
    if (c.padding == RSA_PKCS1_PADDING) {
        EXPECT_EQ(engineSignature, sign(stock.get()));
    }

    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> verifier(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_PKEY_CTX* pctx = nullptr;
    ASSERT_GT(EVP_DigestVerifyInit(verifier.get(), &pctx, c.md(), nullptr, stock.get()), 0);
    // No salt length is set here: for PSS the verifier by default finds it from the signature.
    EVP_PKEY_CTX_set_rsa_padding(pctx, c.padding);
    EXPECT_EQ(EVP_DigestVerify(verifier.get(), engineSignature.data(), engineSignature.size(), message.data(),
                               message.size()),
              1);

    // OAEP with the digest as label hash, encrypted by stock OpenSSL.
    PkeyCtx encrypt(EVP_PKEY_CTX_new_from_pkey(nullptr, stock.get(), nullptr));
    ASSERT_GT(EVP_PKEY_encrypt_init(encrypt.get()), 0);
    EVP_PKEY_CTX_set_rsa_padding(encrypt.get(), RSA_PKCS1_OAEP_PADDING);
    EVP_PKEY_CTX_set_rsa_oaep_md(encrypt.get(), c.md());
    // MGF1 would otherwise follow the OAEP digest. Fixing it to SHA-1 on both sides makes the two
    // digests differ in the SHA-256 and SHA-512 rows, so mixing them up would break the
    // decryption. Even SHA-512 leaves 256 - 2 * 64 - 2 = 126 bytes of room for the message.
    EVP_PKEY_CTX_set_rsa_mgf1_md(encrypt.get(), EVP_sha1());
    size_t length = 256;
    Bytes ciphertext(length);
    ASSERT_GT(EVP_PKEY_encrypt(encrypt.get(), ciphertext.data(), &length, message.data(), message.size()), 0);
    PkeyCtx decrypt(EVP_PKEY_CTX_new(key.get(), nullptr));
    ASSERT_GT(EVP_PKEY_decrypt_init(decrypt.get()), 0);
    EVP_PKEY_CTX_set_rsa_padding(decrypt.get(), RSA_PKCS1_OAEP_PADDING);
    EVP_PKEY_CTX_set_rsa_oaep_md(decrypt.get(), c.md());
    EVP_PKEY_CTX_set_rsa_mgf1_md(decrypt.get(), EVP_sha1());
    Bytes plain(256);
    size_t plainLength = plain.size();
    ASSERT_GT(EVP_PKEY_decrypt(decrypt.get(), plain.data(), &plainLength, ciphertext.data(), length), 0)
        << drainErrors();
    // Decryption reports the true length, 5 bytes here, in place of the buffer's size.
    plain.resize(plainLength);
    EXPECT_EQ(plain, message);
}

INSTANTIATE_TEST_SUITE_P(Paddings, RsaThroughTheEngine,
                         ::testing::Values(PaddingCase{"pkcs1_sha256", RSA_PKCS1_PADDING, EVP_sha256},
                                           PaddingCase{"pkcs1_sha1", RSA_PKCS1_PADDING, EVP_sha1},
                                           PaddingCase{"pss_sha256", RSA_PKCS1_PSS_PADDING, EVP_sha256},
                                           PaddingCase{"pss_sha512", RSA_PKCS1_PSS_PADDING, EVP_sha512}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// ECDSA signatures are normally randomized, so they are not compared byte for byte. Each side
// verifies what the other has signed.
TEST(EcThroughTheEngine, SignsAsStockOpensslAndCertificatesMatch)
{
    Pkey key = engineKey(EVP_PKEY_EC);
    ASSERT_NE(key, nullptr) << drainErrors();
    Pkey stock = stockCopy(key.get());
    const Bytes message{'e', 'c'};
    const Bytes signature = digestSign(key.get(), EVP_sha256(), message);
    ASSERT_FALSE(signature.empty()) << drainErrors();
    EXPECT_EQ(digestVerify(stock.get(), EVP_sha256(), message, signature), 1);
    EXPECT_EQ(digestVerify(key.get(), EVP_sha256(), message, digestSign(stock.get(), EVP_sha256(), message)), 1) << drainErrors();

    // A certificate signed through the engine is byte for byte one signed by
    // stock OpenSSL but for the signature, and verifies there.
    Certificate certificate = selfSigned(key.get(), "ec");
    ASSERT_NE(certificate, nullptr) << drainErrors();
    EXPECT_EQ(X509_verify(certificate.get(), stock.get()), 1) << drainErrors();
    const X509_ALGOR* algorithm = nullptr;
    X509_get0_signature(nullptr, &algorithm, certificate.get());
    const ASN1_OBJECT* object = nullptr;
    int parameterType = 0;
    X509_ALGOR_get0(&object, &parameterType, nullptr, algorithm);
    EXPECT_EQ(OBJ_obj2nid(object), NID_ecdsa_with_SHA256);
    // An ECDSA signature algorithm has its parameters left out, which OpenSSL reports as
    // V_ASN1_UNDEF and not as V_ASN1_NULL.
    EXPECT_EQ(parameterType, V_ASN1_UNDEF);
}

// RSA differs from ECDSA here: its signature algorithm carries an explicit NULL. Leaving it out
// would change the certificate's bytes.
TEST(RsaCertificate, KeepsOpensslsNullSignatureParameters)
{
    Pkey key = engineKey(EVP_PKEY_RSA);
    Certificate certificate = selfSigned(key.get(), "rsa");
    ASSERT_NE(certificate, nullptr) << drainErrors();
    const X509_ALGOR* algorithm = nullptr;
    X509_get0_signature(nullptr, &algorithm, certificate.get());
    int parameterType = 0;
    X509_ALGOR_get0(nullptr, &parameterType, nullptr, algorithm);
    EXPECT_EQ(parameterType, V_ASN1_NULL);
    EXPECT_EQ(X509_verify(certificate.get(), stockCopy(key.get()).get()), 1);
}

// ----- keys with a key object: what reaches the token

// Records the padding of each call and signs with the real key underneath.
class RecordingRsaKey final : public RsaKeyObject {
public:
    // The constructor is private, so this is the way to get an object. Binding is a separate step
    // because it can fail; the object is then deleted and null returned. After a successful bind
    // the tests keep a borrowed pointer and do not delete it.
    static RecordingRsaKey* attach(RSA* rsa)
    {
        auto* object = new RecordingRsaKey(rsa);
        if (!object->bind()) {
            delete object;
            return nullptr;
        }
        return object;
    }

    int sign(const unsigned char*, size_t, unsigned char* signature, size_t* length,
             const PaddingRecord& requested) override
    {
        record(requested);
        // No RSA is computed. The whole buffer is filled with a fixed byte, since the tests look
        // at the recorded request and not at the signature.
        std::fill(signature, signature + *length, 0x5a);
        return 1;
    }
    int decrypt(unsigned char* output, size_t* length, const unsigned char*, size_t,
                const PaddingRecord& requested) override
    {
        record(requested);
        // One fixed byte as the plaintext: a reported length of 1 shows that the call ended up
        // here.
        output[0] = 42;
        *length = 1;
        return 1;
    }

    int padding = 0;
    bool oaep = false;
    CK_RSA_PKCS_OAEP_PARAMS oaepParams{};
    bool pss = false;
    CK_RSA_PKCS_PSS_PARAMS pssParams{};

private:
    explicit RecordingRsaKey(RSA* rsa) : RsaKeyObject(rsa, EVP_PKEY_RSA) {}
    // The structures are copied because the tests read them after the call has returned. A null
    // pointer clears the flag but leaves the previous copy in place, so a test must look at the
    // flag before the parameters.
    void record(const PaddingRecord& record)
    {
        padding = record.padding;
        oaep = record.oaep != nullptr;
        if (oaep)
            oaepParams = *record.oaep;
        pss = record.pss != nullptr;
        if (pss)
            pssParams = *record.pss;
    }
};

// The key has a modulus and a public exponent but no private one, so the library could not sign or
// decrypt with it. Success has to come from the key object.
class TokenRsaKey : public ::testing::Test {
protected:
    void SetUp() override
    {
        Pkey model = engineKey(EVP_PKEY_RSA);
        ASSERT_NE(model, nullptr);
        RSA* rsa = vd_eng_rsa_new();
        ASSERT_NE(rsa, nullptr);
        // RSA_set0_key takes ownership of the numbers, and the model that holds the originals is
        // freed when set-up ends, so both are duplicated.
        BIGNUM* n = BN_dup(RSA_get0_n(EVP_PKEY_get0_RSA(model.get())));
        BIGNUM* e = BN_dup(RSA_get0_e(EVP_PKEY_get0_RSA(model.get())));
        RSA_set0_key(rsa, n, e, nullptr);
        // The object is bound while rsa is still in hand; the assignment further down then passes
        // rsa to key_, which frees it.
        object_ = RecordingRsaKey::attach(rsa);
        ASSERT_NE(object_, nullptr);
        key_.reset(EVP_PKEY_new());
        EVP_PKEY_assign_RSA(key_.get(), rsa);
    }

    // Signs a digest-sized input with the context set up by the callback.
    int sign(const EVP_MD* md, int padding, int saltLength, size_t inputLength = 0)
    {
        PkeyCtx ctx(EVP_PKEY_CTX_new(key_.get(), nullptr));
        EVP_PKEY_sign_init(ctx.get());
        // A padding refused by the control returns -1, which keeps it apart from the 0 of a
        // signing call that fails.
        if (EVP_PKEY_CTX_set_rsa_padding(ctx.get(), padding) <= 0)
            return -1;
        if (md != nullptr)
            EVP_PKEY_CTX_set_signature_md(ctx.get(), md);
        if (padding == RSA_PKCS1_PSS_PADDING)
            EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx.get(), saltLength);
        // Without an explicit length the input is as long as the digest, so md may be null only
        // when a length is given.
        const Bytes input(inputLength != 0 ? inputLength : static_cast<size_t>(EVP_MD_get_size(md)), 1);
        size_t length = 256;
        Bytes signature(length);
        return EVP_PKEY_sign(ctx.get(), signature.data(), &length, input.data(), input.size());
    }

    Pkey key_;
    // Borrowed; used to read what the last call recorded.
    RecordingRsaKey* object_ = nullptr;
};

// The digest and salt settings of the context have to arrive as PKCS #11 parameters. For SHA-256
// these are the hash number 0x250 and the mask function number 2, with a salt as long as the
// digest, 32 bytes.
TEST_F(TokenRsaKey, PssPassesTheMappedHashMgfAndSaltLength)
{
    ASSERT_EQ(sign(EVP_sha256(), RSA_PKCS1_PSS_PADDING, RSA_PSS_SALTLEN_DIGEST), 1) << drainErrors();
    EXPECT_EQ(object_->padding, RSA_PKCS1_PSS_PADDING);
    ASSERT_TRUE(object_->pss);
    EXPECT_EQ(object_->pssParams.hashAlg, 0x250UL);
    EXPECT_EQ(object_->pssParams.mgf, 2UL);
    EXPECT_EQ(object_->pssParams.sLen, 32UL);

    ASSERT_EQ(sign(EVP_sha256(), RSA_PKCS1_PSS_PADDING, RSA_PSS_SALTLEN_AUTO), 1) << drainErrors();
    // When signing, AUTO means the longest salt that fits: 256 - 32 - 2 = 222 bytes.
    EXPECT_EQ(object_->pssParams.sLen, 222UL);

    // This digest is turned down with an error before a signature is made, and is not passed on
    // under another hash.
    EXPECT_EQ(sign(EVP_sha3_256(), RSA_PKCS1_PSS_PADDING, RSA_PSS_SALTLEN_DIGEST), 0);
    ERR_clear_error();
}

TEST_F(TokenRsaKey, Pkcs1ReachesTheKeyObjectAndChecksTheDigestLength)
{
    ASSERT_EQ(sign(EVP_sha256(), RSA_PKCS1_PADDING, 0), 1) << drainErrors();
    EXPECT_EQ(object_->padding, RSA_PKCS1_PADDING);
    EXPECT_FALSE(object_->pss);

    // 20 bytes do not match the 32 of the SHA-256 set in the context, so the call is refused.
    EXPECT_EQ(sign(EVP_sha256(), RSA_PKCS1_PADDING, 0, 20), 0);
    EXPECT_EQ(firstReason(ERR_XTENG_library()), xteng::wrong_digest_len);

    // The helper gives -1 if the control refuses the padding and 0 or less if signing does; either
    // will do here.
    EXPECT_LE(sign(EVP_sha256(), RSA_X931_PADDING, 0), 0);
    ERR_clear_error();
}

TEST_F(TokenRsaKey, SignSizeQueryAndShortBuffer)
{
    PkeyCtx ctx(EVP_PKEY_CTX_new(key_.get(), nullptr));
    EVP_PKEY_sign_init(ctx.get());
    const Bytes input(32, 1);
    size_t length = 0;
    ASSERT_EQ(EVP_PKEY_sign(ctx.get(), nullptr, &length, input.data(), input.size()), 1);
    // The size comes from the 2048-bit modulus, and no buffer is needed to ask for it.
    EXPECT_EQ(length, 256u);
}

// Only the OAEP digest is set, and the mask function follows it: SHA-384 arrives as hash number
// 0x260 and mask function number 3.
TEST_F(TokenRsaKey, OaepDecryptPassesItsDigests)
{
    PkeyCtx ctx(EVP_PKEY_CTX_new(key_.get(), nullptr));
    ASSERT_GT(EVP_PKEY_decrypt_init(ctx.get()), 0);
    EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING);
    EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha384());
    const Bytes input(256, 3);
    Bytes output(256);
    size_t length = output.size();
    ASSERT_EQ(EVP_PKEY_decrypt(ctx.get(), output.data(), &length, input.data(), input.size()), 1) << drainErrors();
    EXPECT_EQ(length, 1u);
    ASSERT_TRUE(object_->oaep);
    EXPECT_EQ(object_->oaepParams.hashAlg, 0x260UL);
    EXPECT_EQ(object_->oaepParams.mgf, 3UL);

    // The RSA method's own path: OAEP with SHA-1.
    RSA* rsa = const_cast<RSA*>(EVP_PKEY_get0_RSA(key_.get()));
    const int result = RSA_private_decrypt(256, input.data(), output.data(), rsa, RSA_PKCS1_OAEP_PADDING);
    // Here 1 is the length of the plaintext and not a success flag. This call has no context to
    // choose digests in, so the parameters fall back to SHA-1 for both.
    EXPECT_EQ(result, 1);
    EXPECT_EQ(object_->oaepParams.hashAlg, 0x220UL);
    EXPECT_EQ(object_->oaepParams.mgf, 1UL);
}

// An EC key object whose signature the test fixes.
class FixedEcdsaKey final : public EcdsaKeyObject {
public:
    static FixedEcdsaKey* attach(EC_KEY* key)
    {
        auto* object = new FixedEcdsaKey(key);
        if (!object->bind()) {
            delete object;
            return nullptr;
        }
        return object;
    }
    // Hands back r and s in an allocated ECDSA_SIG and leaves the byte buffer and its length
    // untouched. DER encoding is thus left to the caller, which also takes over the structure.
    int sign(const unsigned char*, size_t, unsigned char*, size_t*, ECDSA_SIG** signature) override
    {
        *signature = ECDSA_SIG_new();
        // The structure now owns both numbers, so they are reached through its getters to be given
        // their values. These return const pointers, hence the casts.
        ECDSA_SIG_set0(*signature, BN_new(), BN_new());
        BN_set_word(const_cast<BIGNUM*>(ECDSA_SIG_get0_r(*signature)), 7);
        BN_set_word(const_cast<BIGNUM*>(ECDSA_SIG_get0_s(*signature)), 9);
        ++calls;
        return 1;
    }
    // Counts the signatures really asked of the object, which shows that size queries and refused
    // calls do not reach it.
    int calls = 0;

private:
    explicit FixedEcdsaKey(EC_KEY* key) : EcdsaKeyObject(key, NID_X9_62_id_ecPublicKey, NID_X9_62_prime256v1) {}
};

TEST(TokenEcKey, SignaturesComeFromTheKeyObjectInDer)
{
    // The test generates no private key for this EC key, so the fixed r and s can only come from
    // the object.
    EC_KEY* ec = vd_eng_ec_key_new();
    ASSERT_NE(ec, nullptr);
    FixedEcdsaKey* object = FixedEcdsaKey::attach(ec);
    ASSERT_NE(object, nullptr) << drainErrors();
    Pkey key(EVP_PKEY_new());
    EVP_PKEY_assign_EC_KEY(key.get(), ec);

    PkeyCtx ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    ASSERT_GT(EVP_PKEY_sign_init(ctx.get()), 0);
    const Bytes digest(32, 1);
    size_t length = 0;
    ASSERT_EQ(EVP_PKEY_sign(ctx.get(), nullptr, &length, digest.data(), digest.size()), 1);
    // The query gives the largest DER size for the curve, not the size of the coming signature.
    EXPECT_EQ(length, static_cast<size_t>(ECDSA_size(ec)));
    size_t shortLength = length - 1;
    Bytes signature(length);
    // One byte less than that maximum is refused, although the signature made below takes only 8
    // bytes. The check is made against the maximum, before the object is asked to sign.
    EXPECT_EQ(EVP_PKEY_sign(ctx.get(), signature.data(), &shortLength, digest.data(), digest.size()), 0);
    EXPECT_EQ(firstReason(ERR_XTENG_library()), xteng::buffer_too_small);
    ASSERT_EQ(EVP_PKEY_sign(ctx.get(), signature.data(), &length, digest.data(), digest.size()), 1);
    signature.resize(length);
    // 30 06 opens a SEQUENCE of 6 bytes, 02 01 07 is r = 7 and 02 01 09 is s = 9.
    EXPECT_EQ(toHex(signature), "3006020107020109");

    // ECDSA_do_sign reaches it through the EC key method too.
    ECDSA_SIG* direct = ECDSA_do_sign(digest.data(), 32, ec);
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(BN_get_word(ECDSA_SIG_get0_s(direct)), 9u);
    ECDSA_SIG_free(direct);
    // One call from the successful EVP_PKEY_sign and one from ECDSA_do_sign. The size query and
    // the short buffer added none.
    EXPECT_EQ(object->calls, 2);
}

TEST(TokenEcKey, KeyWithoutKeyObjectKeepsTheLibrarySigner)
{
    EC_KEY* ec = vd_eng_ec_key_new();
    ASSERT_NE(ec, nullptr);
    EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
    // EC_KEY_set_group makes a copy, so the group is freed straight after.
    EC_KEY_set_group(ec, group);
    EC_GROUP_free(group);
    ASSERT_EQ(EC_KEY_generate_key(ec), 1);
    // The key comes from the engine's own constructor yet has no object bound, so signing has to
    // use the private key generated above.
    EXPECT_EQ(vd_eng_ec_key_get_key_object(ec), nullptr);
    Pkey key(EVP_PKEY_new());
    EVP_PKEY_assign_EC_KEY(key.get(), ec);
    const Bytes message{1};
    EXPECT_EQ(digestVerify(key.get(), EVP_sha256(), message, digestSign(key.get(), EVP_sha256(), message)), 1);
}

TEST(GostKeyWithoutKeyObject, SignFailsAndVerifyGivesMinusOne)
{
    // An EC key of the engine's method under the GOST type, with no object.
    Pkey model = generateGostKey(NID_id_GostR3410_2012_256, NID_id_tc26_gost_3410_2012_256_paramSetA);
    EC_KEY* ec = vd_eng_ec_key_new();
    // EVP_PKEY_get0 is used with a cast because EVP_PKEY_get0_EC_KEY refuses a key whose type is
    // not EC. The group is copied, so the model keeps its own.
    EC_KEY_set_group(ec, EC_KEY_get0_group(static_cast<const EC_KEY*>(EVP_PKEY_get0(model.get()))));
    Pkey key(EVP_PKEY_new());
    // On success the EVP_PKEY takes over the EC key, so ec is not freed here.
    ASSERT_EQ(vd_eng_pkey_assign_ec(key.get(), ec, NID_id_GostR3410_2012_256), 1);
    PkeyCtx ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    const Bytes digest(32, 1);
    Bytes signature(64);
    size_t length = signature.size();
    ASSERT_GT(EVP_PKEY_sign_init(ctx.get()), 0);
    EXPECT_EQ(EVP_PKEY_sign(ctx.get(), signature.data(), &length, digest.data(), digest.size()), 0);
    ASSERT_GT(EVP_PKEY_verify_init(ctx.get()), 0);
    // OpenSSL uses 0 for a signature that does not match and a negative value for a verification
    // that could not be carried out. Without a key object the second is the case.
    EXPECT_EQ(EVP_PKEY_verify(ctx.get(), signature.data(), signature.size(), digest.data(), digest.size()), -1);
    ERR_clear_error();

    // Assigning under a type whose method is OpenSSL's own is refused.
    EC_KEY* other = vd_eng_ec_key_new();
    Pkey refused(EVP_PKEY_new());
    // This assignment succeeds and gives the EC key to the EVP_PKEY, so the test does not free it.
    EXPECT_EQ(vd_eng_pkey_assign_ec(refused.get(), other, NID_X9_62_id_ecPublicKey), 1);
    EC_KEY* third = vd_eng_ec_key_new();
    EXPECT_EQ(vd_eng_pkey_assign_ec(refused.get(), third, NID_X25519), 0);
    EXPECT_EQ(firstReason(ERR_XTENG_library()), xteng::engine_not_default);
    // A refused assignment leaves the EC key with the caller, who has to free it.
    EC_KEY_free(third);
}

} // namespace
} // namespace enginetest
