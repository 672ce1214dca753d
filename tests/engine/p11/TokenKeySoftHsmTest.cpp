// RSA and EC key pairs generated on SoftHSM2 become crypto-library keys
// whose private operations run on the token: certificate requests and
// certificates they sign pass the openssl command's checks with the public
// key alone; PSS signing, OAEP decryption and ECDH run on the token.
#include "EngineTestSupport.h"
#include "Shell.h"
#include "SoftHsmToken.h"

#include "base/XtengErrors.h"

#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace enginetest {
namespace {

using KestrixTest::shell;

// Initialising this namespace-scope pointer is what registers the environment: the call runs
// during static initialisation, so googletest has it before the tests start. Googletest takes
// ownership of the object, which is why nothing here deletes it.
const auto* const registered = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

using Request = KestrixTest::CertificateRequest;

// Builds a PKCS#10 request for the key and signs it with the key itself. Returns null if setting
// the public key or signing fails, and leaves the reason on the error queue for the caller to
// print.
Request signedRequest(EVP_PKEY* key, const EVP_MD* md)
{
    Request request(X509_REQ_new());
    // This pointer is borrowed from the request, so the entry added below edits the request in
    // place and the name must not be freed.
    X509_NAME* name = X509_REQ_get_subject_name(request.get());
    // The first -1 lets the library measure the string; the second, with the 0, appends the entry
    // as a new RDN at the end of the name.
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("token key"), -1,
                               -1, 0);
    // The public key has to be in place before signing, because the signature covers it.
    // X509_REQ_sign returns the signature size on success, so failure is tested as zero or less
    // rather than as "not 1".
    if (!X509_REQ_set_pubkey(request.get(), key) || X509_REQ_sign(request.get(), key, md) <= 0)
        return nullptr;
    return request;
}

std::string requestPem(X509_REQ* request)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_X509_REQ(bio.get(), request);
    char* data = nullptr;
    // The data pointer leads into the BIO's own buffer, which is not null-terminated. The string
    // is therefore built with the explicit length, and copied before the BIO is freed on return.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(length));
}

// Gives the reason of the oldest queued error, or 0 if that error belongs to another library or
// the queue is empty. It peeks, so the entry stays queued until the caller clears it.
int firstOnQueue()
{
    const unsigned long error = ERR_peek_error();
    return ERR_GET_LIB(error) == ERR_XTENG_library() ? ERR_GET_REASON(error) : 0;
}

// Fixture for the tests below: it turns the object handles of a generated pair into an EVP_PKEY
// and holds a temporary directory for the files passed to the openssl command.
class TokenKeyTest : public SoftHsmTokenTest {
protected:
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // A key over a fresh engine session, which is freed at once: the key
    // keeps its own references.
    Pkey tokenKey(const KeyPair& pair, bool withPrivate = true)
    {
        EngineSession session = token().engineSession();
        EXPECT_NE(session, nullptr) << drainErrors();
        // A private handle of 0 means "no private object"; the key is then built from the public
        // handle alone.
        return Pkey(vd_eng_new_p11_evp_pkey(session.get(), withPrivate ? pair.privateKey : 0, pair.publicKey));
    }

    // The openssl command checks a request and a certificate the key
    // signed, each against the public key it carries.
    void expectOpensslVerifies(EVP_PKEY* key, const EVP_MD* md)
    {
        Request request = signedRequest(key, md);
        ASSERT_NE(request, nullptr) << drainErrors();
        writeFile(path("req.pem"), requestPem(request.get()));
        // Standard error is merged in because the text searched for below may arrive on either
        // stream.
        const auto req = shell("openssl req -verify -noout -in " + path("req.pem") + " 2>&1");
        EXPECT_EQ(req.status, 0) << req.output;
        EXPECT_NE(req.output.find("verify OK"), std::string::npos) << req.output;

        Certificate certificate = selfSigned(key, "token key");
        ASSERT_NE(certificate, nullptr) << drainErrors();
        writeFile(path("cert.pem"), certificatePem(certificate.get()));
        // The certificate is self-signed, so the same file is given both as the trusted CA and as
        // the certificate to check.
        const auto verified = shell("openssl verify -CAfile " + path("cert.pem") + " " + path("cert.pem") + " 2>&1");
        EXPECT_EQ(verified.status, 0) << verified.output;
        EXPECT_NE(verified.output.find(": OK"), std::string::npos) << verified.output;
        // Standard error is left out here, since the output is compared byte for byte with the PEM
        // of the key.
        const auto publicKey = shell("openssl x509 -noout -pubkey -in " + path("cert.pem"));
        EXPECT_EQ(publicKey.output, publicKeyPem(key));
    }

    KestrixTest::TempDir dir_;
};

TEST_F(TokenKeyTest, RsaKeySignsRequestsAndCertificatesOnTheToken)
{
    Pkey key = tokenKey(token().generateRsa());
    ASSERT_NE(key, nullptr) << drainErrors();
    EXPECT_EQ(EVP_PKEY_get_base_id(key.get()), EVP_PKEY_RSA);
    EXPECT_EQ(EVP_PKEY_get_bits(key.get()), 2048);
    const BIGNUM* d = nullptr;
    // The components are borrowed from the key. A null d shows that this RSA object carries only
    // public numbers, so a signature cannot have been computed from it in software.
    RSA_get0_key(EVP_PKEY_get0_RSA(key.get()), nullptr, nullptr, &d);
    EXPECT_EQ(d, nullptr) << "the private exponent stays on the token";
    expectOpensslVerifies(key.get(), EVP_sha256());
}

TEST_F(TokenKeyTest, EcKeySignsRequestsAndCertificatesOnTheToken)
{
    Pkey key = tokenKey(token().generateEc());
    ASSERT_NE(key, nullptr) << drainErrors();
    EXPECT_EQ(EVP_PKEY_get_base_id(key.get()), EVP_PKEY_EC);
    expectOpensslVerifies(key.get(), EVP_sha256());
    // The SHA-384 digest has 48 bytes, more than the 32-byte group order of the P-256 curve that
    // the ECDH test pairs with generateEc(). ECDSA then uses only the leftmost 32 bytes, so this
    // run covers a digest longer than the order.
    expectOpensslVerifies(key.get(), EVP_sha384());

    // A copy of the key signs on the token too, also after the original went.
    Pkey copy(EVP_PKEY_dup(key.get()));
    ASSERT_NE(copy, nullptr) << drainErrors();
    // The original has to go before the copy signs; otherwise the copy could be leaning on
    // references that only the original holds.
    key.reset();
    expectOpensslVerifies(copy.get(), EVP_sha256());
}

TEST_F(TokenKeyTest, RsaPssSignaturesAreMadeOnTheToken)
{
    Pkey key = tokenKey(token().generateRsa());
    ASSERT_NE(key, nullptr) << drainErrors();
    // Going through PEM gives a plain software key with no tie to the token, so the check below is
    // independent of the code that made the signature.
    Pkey publicOnly = readPublicKey(publicKeyPem(key.get()));
    ASSERT_NE(publicOnly, nullptr);
    const Bytes message{'t', 'o', 'k', 'e', 'n'};
    for (const int saltLength : {RSA_PSS_SALTLEN_DIGEST, RSA_PSS_SALTLEN_MAX}) {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        // The context for the padding settings belongs to ctx and is not freed separately. It is
        // filled by the init call, so padding and salt length can only be set between init and
        // signing.
        EVP_PKEY_CTX* pctx = nullptr;
        ASSERT_EQ(EVP_DigestSignInit(ctx.get(), &pctx, EVP_sha256(), nullptr, key.get()), 1);
        ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING), 1);
        ASSERT_EQ(EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, saltLength), 1);
        // A 2048-bit modulus gives signatures of 2048 / 8 = 256 bytes. The length goes in as the
        // buffer size and comes back as the size written.
        Bytes signature(256);
        size_t length = signature.size();
        ASSERT_EQ(EVP_DigestSign(ctx.get(), signature.data(), &length, message.data(), message.size()), 1)
            << drainErrors();
        ASSERT_EQ(length, 256u);

        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> check(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        EVP_PKEY_CTX* vctx = nullptr;
        ASSERT_EQ(EVP_DigestVerifyInit(check.get(), &vctx, EVP_sha256(), nullptr, publicOnly.get()), 1);
        ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(vctx, RSA_PKCS1_PSS_PADDING), 1);
        // The verifier is given the salt length as a number, so a signature made with another salt
        // length fails. For a 256-byte modulus and the 32-byte SHA-256 digest the maximum is 256 -
        // 32 - 2 = 222; the digest-length case is 32.
        ASSERT_EQ(EVP_PKEY_CTX_set_rsa_pss_saltlen(vctx, saltLength == RSA_PSS_SALTLEN_MAX ? 222 : 32), 1);
        EXPECT_EQ(EVP_DigestVerify(check.get(), signature.data(), length, message.data(), message.size()), 1)
            << "salt length " << saltLength << drainErrors();
    }
}

TEST_F(TokenKeyTest, OaepDecryptionRunsOnTheToken)
{
    Pkey key = tokenKey(token().generateRsa());
    ASSERT_NE(key, nullptr) << drainErrors();
    Pkey publicOnly = readPublicKey(publicKeyPem(key.get()));
    const Bytes secret{'s', 'e', 'c', 'r', 'e', 't', ' ', 'k', 'e', 'y'};
    // SoftHSM2 takes OAEP with SHA-1 only.
    for (const EVP_MD* md : {EVP_sha1()}) {
        PkeyCtx encrypt(EVP_PKEY_CTX_new(publicOnly.get(), nullptr));
        ASSERT_EQ(EVP_PKEY_encrypt_init(encrypt.get()), 1);
        ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(encrypt.get(), RSA_PKCS1_OAEP_PADDING), 1);
        // Both sides must name the same OAEP digest, or decryption fails. MGF1 follows this digest
        // as long as it isn't set separately.
        ASSERT_EQ(EVP_PKEY_CTX_set_rsa_oaep_md(encrypt.get(), md), 1);
        Bytes cipher(256);
        size_t cipherLength = cipher.size();
        ASSERT_EQ(EVP_PKEY_encrypt(encrypt.get(), cipher.data(), &cipherLength, secret.data(), secret.size()), 1);

        PkeyCtx decrypt(EVP_PKEY_CTX_new(key.get(), nullptr));
        ASSERT_EQ(EVP_PKEY_decrypt_init(decrypt.get()), 1);
        ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(decrypt.get(), RSA_PKCS1_OAEP_PADDING), 1);
        ASSERT_EQ(EVP_PKEY_CTX_set_rsa_oaep_md(decrypt.get(), md), 1);
        // The output buffer is as large as the modulus, although the plaintext is shorter: with
        // SHA-1, OAEP carries at most 256 - 2 * 20 - 2 = 214 bytes. The call reports the real
        // length, 10 here, and the buffer is cut to it before comparing.
        Bytes plain(256);
        size_t plainLength = plain.size();
        ASSERT_EQ(EVP_PKEY_decrypt(decrypt.get(), plain.data(), &plainLength, cipher.data(), cipherLength), 1)
            << EVP_MD_get0_name(md) << drainErrors();
        plain.resize(plainLength);
        EXPECT_EQ(plain, secret) << EVP_MD_get0_name(md);
    }
}

TEST_F(TokenKeyTest, EcdhOnTheTokenLeavesNoSecretBehind)
{
    Pkey key = tokenKey(token().generateEc());
    ASSERT_NE(key, nullptr) << drainErrors();
    EC_KEY* peerKey = EC_KEY_new_by_curve_name(NID_X9_62_prime256v1);
    ASSERT_EQ(EC_KEY_generate_key(peerKey), 1);
    Pkey peer(EVP_PKEY_new());
    // On success the peer takes ownership of the EC key, so peerKey is not freed on its own.
    ASSERT_EQ(EVP_PKEY_assign_EC_KEY(peer.get(), peerKey), 1);
    // This baseline gives the same check after the derivation its meaning: a secret key object
    // found there could only have come from the derivation.
    ASSERT_TRUE(token().objectsOfClass(CKO_SECRET_KEY).empty());

    PkeyCtx ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    ASSERT_EQ(EVP_PKEY_derive_init(ctx.get()), 1) << drainErrors();
    ASSERT_EQ(EVP_PKEY_derive_set_peer(ctx.get(), peer.get()), 1) << drainErrors();
    // 64 bytes is more than enough: the P-256 shared secret is the 32-byte x coordinate, and the
    // buffer is trimmed to the reported length.
    Bytes shared(64);
    size_t length = shared.size();
    ASSERT_EQ(EVP_PKEY_derive(ctx.get(), shared.data(), &length), 1) << drainErrors();
    shared.resize(length);
    EXPECT_TRUE(token().objectsOfClass(CKO_SECRET_KEY).empty());

    // The peer's side in software agrees.
    Pkey publicOnly = readPublicKey(publicKeyPem(key.get()));
    PkeyCtx other(EVP_PKEY_CTX_new(peer.get(), nullptr));
    ASSERT_EQ(EVP_PKEY_derive_init(other.get()), 1);
    ASSERT_EQ(EVP_PKEY_derive_set_peer(other.get(), publicOnly.get()), 1);
    Bytes expected(64);
    size_t expectedLength = expected.size();
    ASSERT_EQ(EVP_PKEY_derive(other.get(), expected.data(), &expectedLength), 1);
    expected.resize(expectedLength);
    EXPECT_EQ(shared, expected);
}

TEST_F(TokenKeyTest, ThreadsSharingOneEngineSessionAreSerialised)
{
    // Each signature is a C_SignInit and a C_Sign on the one PKCS#11
    // session; interleaved, the token would refuse them.
    EngineSession session = token().engineSession();
    ASSERT_NE(session, nullptr);
    const KeyPair rsaPair = token().generateRsa(1024);
    const KeyPair ecPair = token().generateEc();
    // Both keys are built over the same session, unlike those from tokenKey(), which opens a new
    // one for each key. That makes the threads compete for it.
    Pkey rsa(vd_eng_new_p11_evp_pkey(session.get(), rsaPair.privateKey, rsaPair.publicKey));
    Pkey ec(vd_eng_new_p11_evp_pkey(session.get(), ecPair.privateKey, ecPair.publicKey));
    ASSERT_TRUE(rsa && ec) << drainErrors();
    constexpr int kRounds = 200;
    std::atomic<int> good{0};
    // Runs in several threads at once, so it only adds to an atomic counter and leaves the
    // assertion to the main thread. A round counts only if the signature was made and also
    // verifies, so a garbled signature is noticed as well as a refused one.
    auto signer = [&good](EVP_PKEY* key) {
        const Bytes message{'c', 'o', 'n', 'c', 'u', 'r'};
        for (int i = 0; i < kRounds; ++i) {
            const Bytes signature = digestSign(key, EVP_sha256(), message);
            if (!signature.empty() && digestVerify(key, EVP_sha256(), message, signature) == 1)
                ++good;
        }
        // The error queue is kept per thread, so the main thread could neither read nor clear what
        // is left here.
        ERR_clear_error();
    };
    // Two threads share the RSA key object and one uses the EC key, so contention is covered
    // within one key and between keys. The threads hold raw pointers and must be joined before the
    // keys are destroyed.
    std::thread first(signer, rsa.get());
    std::thread second(signer, ec.get());
    std::thread third(signer, rsa.get());
    first.join();
    second.join();
    third.join();
    // Three threads of 200 rounds must give 600 good signatures; a single failed round breaks the
    // test.
    EXPECT_EQ(good.load(), 3 * kRounds);
}

TEST_F(TokenKeyTest, KeysWithoutPrivateHandleVerifyButDoNotSign)
{
    const KeyPair pair = token().generateRsa();
    Pkey full = tokenKey(pair);
    // Built from the same pair as the full key, so it can verify that key's signatures while
    // having no private handle.
    Pkey publicPart = tokenKey(pair, false);
    ASSERT_TRUE(full && publicPart) << drainErrors();
    const Bytes message{1, 2, 3};
    const Bytes signature = digestSign(full.get(), EVP_sha256(), message);
    ASSERT_FALSE(signature.empty()) << drainErrors();
    EXPECT_EQ(digestVerify(publicPart.get(), EVP_sha256(), message, signature), 1);
    EXPECT_TRUE(digestSign(publicPart.get(), EVP_sha256(), message).empty());
    // For RSA the missing private handle is reported with the engine's own reason, unlike the EC
    // case below, where the refusal is a PKCS#11 handle error.
    EXPECT_EQ(firstReason(ERR_XTENG_library()), xteng::could_not_find_private_key);
    // Invalidating succeeds even though there was no private handle to drop.
    EXPECT_EQ(vd_eng_invalidate_p11_evp_pkey(publicPart.get()), 1);

    // An EC key without private handle asks the token with handle 0.
    Pkey ec = tokenKey(token().generateEc(), false);
    ASSERT_NE(ec, nullptr) << drainErrors();
    EXPECT_TRUE(digestSign(ec.get(), EVP_sha256(), message).empty());
    const int reason = firstReason(ERR_XTENG_library());
    // Either handle error counts as the refusal; the test does not depend on which of the two is
    // reported.
    EXPECT_TRUE(reason == xteng::pkcs11_key_handle_invalid || reason == xteng::pkcs11_object_handle_invalid)
        << reason;
}

TEST_F(TokenKeyTest, AnInvalidatedKeyKeepsItsPublicPartAndTheTokenRefusesToSign)
{
    for (const KeyPair& pair : {token().generateRsa(), token().generateEc()}) {
        Pkey key = tokenKey(pair);
        ASSERT_NE(key, nullptr) << drainErrors();
        // Taken before the invalidation, so that the comparison at the end of the loop can show
        // that the public part did not change.
        const std::string publicPem = publicKeyPem(key.get());
        ASSERT_EQ(vd_eng_invalidate_p11_evp_pkey(key.get()), 1) << drainErrors();
        // The key object still exists and accepts the call, but signing yields an empty result
        // with a handle error on the queue.
        EXPECT_TRUE(digestSign(key.get(), EVP_sha256(), Bytes{1}).empty());
        const int reason = firstReason(ERR_XTENG_library());
        EXPECT_TRUE(reason == xteng::pkcs11_key_handle_invalid || reason == xteng::pkcs11_object_handle_invalid)
            << reason;
        EXPECT_EQ(publicKeyPem(key.get()), publicPem);
    }
}

TEST_F(TokenKeyTest, OnlyRsaEcAndGostKeyPairsBecomeKeys)
{
    EngineSession session = token().engineSession();
    CK_MECHANISM generation{CKM_AES_KEY_GEN, nullptr, 0};
    CK_ULONG length = 16;
    CK_BBOOL no = CK_FALSE;
    // The template asks for a 16-byte AES key as a session object, not one stored on the token. It
    // holds pointers to length and no, so both must stay alive until the generate call returns.
    CK_ATTRIBUTE attributes[] = {{CKA_VALUE_LEN, &length, sizeof length}, {CKA_TOKEN, &no, sizeof no}};
    CK_OBJECT_HANDLE aes = 0;
    ASSERT_EQ(vd_eng_p11_sess_generate_key(session.get(), &generation, attributes, 2, &aes), 1) << drainErrors();
    // The AES handle stands in the public key's place, with no private handle. The object exists,
    // so it is refused for its type and not for being absent.
    EXPECT_EQ(vd_eng_new_p11_evp_pkey(session.get(), 0, aes), nullptr);
    EXPECT_EQ(firstOnQueue(), xteng::wrong_key);
    ERR_clear_error();
    EXPECT_EQ(vd_eng_p11_sess_destroy_object(session.get(), aes), 1);
}

TEST_F(TokenKeyTest, InvalidatingAKeyWithoutTokenObjectsFails)
{
    Pkey gost = generateGostKey(NID_id_GostR3410_2012_256, NID_id_tc26_gost_3410_2012_256_paramSetA);
    ASSERT_NE(gost, nullptr) << drainErrors();
    // The reason tells the cases apart: a GOST key generated without the token gives
    // function_not_permitted, while a software RSA key and a null pointer both give wrong_key.
    EXPECT_EQ(vd_eng_invalidate_p11_evp_pkey(gost.get()), 0);
    EXPECT_EQ(firstReason(ERR_XTENG_library()), xteng::function_not_permitted);

    // The bit count is a variadic argument that the library reads as size_t, so the cast is
    // required; a plain int would be undefined behaviour.
    Pkey rsa(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(1024)));
    ASSERT_NE(rsa, nullptr);
    EXPECT_EQ(vd_eng_invalidate_p11_evp_pkey(rsa.get()), 0);
    EXPECT_EQ(firstReason(ERR_XTENG_library()), xteng::wrong_key);
    EXPECT_EQ(vd_eng_invalidate_p11_evp_pkey(nullptr), 0);
    EXPECT_EQ(firstReason(ERR_XTENG_library()), xteng::wrong_key);
}

} // namespace
} // namespace enginetest
