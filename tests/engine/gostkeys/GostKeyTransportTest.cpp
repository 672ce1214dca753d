// GOST key agreement and key transport through EVP and CMS: VKO against
// RFC 7836, KEG, the RFC 4357 form and the KExp15 form, the refusals of
// malformed or oversized UKMs, and CMS and pkeyutl with the openssl command.
#include "EngineTestSupport.h"
#include "gostkeys/GostAsn1.h"
#include "Shell.h"
#include "TempDir.h"
#include "base/XtengErrors.h"

#include <openssl/pem.h>
// After pem.h, which its PEM functions need.
#include <openssl/cms.h>
#include <openssl/obj_mac.h>
#include <openssl/rand.h>

#include <gtest/gtest.h>

namespace enginetest {
namespace {

using KestrixTest::shell;
using KestrixTest::TempDir;

// Registered during static initialization, before the tests run; GoogleTest takes ownership of the
// environment.
const auto* const registered = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

// The shared object that the openssl commands load by path, in a process of their own.
const std::string kEngine = std::string(KESTRIX_BUILD_DIR) + "/common/engine/vdengine.so";

// The openssl command, with the sanitizer runtimes a sanitized engine needs.
std::string openssl()
{
    const std::string preload = VDENGINE_OPENSSL_PRELOAD;
    // True for an empty list and for one made only of spaces, which a build without sanitizers may
    // leave behind.
    if (preload.find_first_not_of(' ') == std::string::npos)
        return "openssl";
    // Leak detection is off because a leak report would change the exit status of the command, and
    // the tests check that status.
    return "LD_PRELOAD='" + preload + "' ASAN_OPTIONS=detect_leaks=0 openssl";
}

// RFC 7836 appendix A.1: VKO_GOSTR3410_2012_256 with 512-bit keys on
// id-tc26-gost-3410-12-512-paramSetA; keys, coordinates and UKM least
// significant byte first.
const char kUkm[] = "1d80603c8544c727";
// 64 bytes, the full width of a 512-bit private scalar.
const char kPrivateA[] = "c990ecd972fce84ec4db022778f50fcac726f46708384b8d458304962d7147f8"
                         "c2db41cef22c90b102f2968404f9b9be6d47c79692d81826b32b8daca43cb667";
// 128 bytes, x and then y, in the order they have at the end of an encoded public key.
const char kPublicB[] = "192fe183b9713a077253c72c8735de2ea42a3dbc66ea317838b65fa32523cd5e"
                        "fca974eda7c863f4954d1147f1f2b25c395fce1c129175e876d132e94ed5a651"
                        "04883b414c9b592ec4dc84826f07d0b6d9006dda176ce48c391e3f97d102e03b"
                        "b598bf132a228a45f7201aba08fc524a2d77e43a362ab022ad4028f75bde3b79";
// 32 bytes although the keys are 512-bit, since the digest that forms the KEK is the 256-bit one.
const char kKek[] = "c9a9a77320e2cc559ed72dce6f47e2192ccea95fa648670582c054c0ef36c221";

// A key whose DER ends with the given bytes in place of its own last ones:
// the private scalar of a PKCS#8 key, the x || y of a public key.
Pkey withTrailingBytes(EVP_PKEY* model, bool privatePart, const Bytes& bytes)
{
    // Starting from null makes the encoder allocate the buffer, which is then copied and released
    // with OPENSSL_free.
    unsigned char* der = nullptr;
    const int length = privatePart ? i2d_PrivateKey(model, &der) : i2d_PUBKEY(model, &der);
    Bytes encoding(der, der + length);
    OPENSSL_free(der);
    // Overwriting in place keeps the model's algorithm identifiers and DER lengths valid. That
    // needs bytes to be exactly as long as the field: 64 for a 512-bit scalar, 128 for its public
    // point.
    std::copy(bytes.begin(), bytes.end(), encoding.end() - static_cast<long>(bytes.size()));
    // The decoders advance the pointer they are given, so they get this copy.
    const unsigned char* cursor = encoding.data();
    if (privatePart) {
        PKCS8_PRIV_KEY_INFO* info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &cursor, static_cast<long>(encoding.size()));
        // The conversion builds a separate key and leaves info with the caller, so info is freed
        // here.
        Pkey key(EVP_PKCS82PKEY(info));
        PKCS8_PRIV_KEY_INFO_free(info);
        return key;
    }
    return Pkey(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(encoding.size())));
}

Bytes randomBytes(size_t length)
{
    Bytes bytes(length);
    RAND_bytes(bytes.data(), static_cast<int>(length));
    return bytes;
}

// The generated model only lends its encoding and parameters; both halves used in the derivation
// are replaced by the published values. A's private key and B's public key are enough for one
// side.
TEST(GostKeyAgreement, VkoGivesTheRfc7836KeyEncryptionKey)
{
    Pkey model = generateGostKey(NID_id_GostR3410_2012_512, NID_id_tc26_gost_3410_2012_512_paramSetA);
    ASSERT_NE(model, nullptr);
    Pkey a = withTrailingBytes(model.get(), true, fromHex(kPrivateA));
    Pkey b = withTrailingBytes(model.get(), false, fromHex(kPublicB));
    ASSERT_NE(a, nullptr) << drainErrors();
    ASSERT_NE(b, nullptr) << drainErrors();
    EXPECT_EQ(toHex(derive(a.get(), b.get(), fromHex(kUkm))), kKek) << drainErrors();
}

// The last two columns go together with the form: the VKO rows give 32 bytes and the KEG rows 64.
struct AgreementCase {
    int keyType;
    int paramset;
    const char* cipher; // null: VKO; else KEG
    size_t ukmLength;
    size_t secretLength;
};

class GostAgreement : public ::testing::TestWithParam<AgreementCase> {};

TEST_P(GostAgreement, BothSidesDeriveTheSameSecret)
{
    const AgreementCase& c = GetParam();
    Pkey a = generateGostKey(c.keyType, c.paramset);
    Pkey b = generateGostKey(c.keyType, c.paramset);
    const Bytes ukm = randomBytes(c.ukmLength);
    const Bytes ab = derive(a.get(), b.get(), ukm, c.cipher);
    // The length check matters for the next line too: a failed derive gives an empty result, and
    // two failures would compare equal.
    EXPECT_EQ(ab.size(), c.secretLength) << drainErrors();
    EXPECT_EQ(ab, derive(b.get(), a.get(), ukm, c.cipher));
    Bytes otherUkm = ukm;
    // One changed bit must change the secret, which shows that the UKM really enters the
    // derivation.
    otherUkm[0] ^= 1;
    EXPECT_NE(ab, derive(a.get(), b.get(), otherUkm, c.cipher));
}

INSTANTIATE_TEST_SUITE_P(
    VkoAndKeg, GostAgreement,
    ::testing::Values(
        AgreementCase{NID_id_GostR3410_2012_256, NID_id_tc26_gost_3410_2012_256_paramSetA, nullptr, 8, 32},
        AgreementCase{NID_id_GostR3410_2001, NID_id_GostR3410_2001_CryptoPro_A_ParamSet, nullptr, 8, 32},
        AgreementCase{NID_id_GostR3410_2012_512, NID_id_tc26_gost_3410_2012_512_paramSetC, nullptr, 8, 32},
        AgreementCase{NID_id_GostR3410_2012_256, NID_id_tc26_gost_3410_2012_256_paramSetB, "magma", 32, 64},
        AgreementCase{NID_id_GostR3410_2012_512, NID_id_tc26_gost_3410_2012_512_paramSetB, "kuznyechik", 16, 64}));

// Like AgreementCase, a null cipher selects VKO and a named one KEG, but the UKM length is one the
// form must reject.
struct UkmRefusal {
    int keyType;
    int paramset;
    const char* cipher;
    size_t ukmLength;
};

class GostAgreementRefusal : public ::testing::TestWithParam<UkmRefusal> {};

TEST_P(GostAgreementRefusal, RefusesTheUkmWithWrongUkmLen)
{
    const UkmRefusal& c = GetParam();
    Pkey a = generateGostKey(c.keyType, c.paramset);
    Pkey b = generateGostKey(c.keyType, c.paramset);
    EXPECT_TRUE(derive(a.get(), b.get(), randomBytes(c.ukmLength), c.cipher).empty());
    // Checking the reason makes sure that the length was refused, and that the empty result did
    // not come from some other failure.
    EXPECT_EQ(firstReason(ERR_XTENG_library()), xteng::wrong_ukm_len);
}

// The lengths are wrong for the form in question: 16 bytes is refused for VKO and for KEG on a
// 256-bit key, though KEG on a 512-bit key accepts it above, and 33 is one more than the 32 that
// the magma row there uses.
INSTANTIATE_TEST_SUITE_P(
    ShortAndOversized, GostAgreementRefusal,
    ::testing::Values(UkmRefusal{NID_id_GostR3410_2012_256, NID_id_tc26_gost_3410_2012_256_paramSetA, nullptr, 16},
                      UkmRefusal{NID_id_GostR3410_2012_256, NID_id_tc26_gost_3410_2012_256_paramSetA, "magma", 16},
                      UkmRefusal{NID_id_GostR3410_2012_256, NID_id_tc26_gost_3410_2012_256_paramSetA, "magma", 33},
                      UkmRefusal{NID_id_GostR3410_2012_512, NID_id_tc26_gost_3410_2012_512_paramSetA, nullptr, 64}));

struct TransportCase {
    int keyType;
    int paramset;
    const char* cipher; // null: the RFC 4357 form
};

// A null cipher has to be replaced by a label, since streaming a null character pointer is
// undefined.
void PrintTo(const TransportCase& c, std::ostream* os)
{
    *os << OBJ_nid2sn(c.paramset) << "/" << (c.cipher != nullptr ? c.cipher : "gost89");
}

class GostTransport : public ::testing::TestWithParam<TransportCase> {
protected:
    // Builds the name and value pairs for transport and leaves out what is not set. For a magma
    // case, options("01020304") gives cipher=magma and ukmhex=01020304; without a cipher and a UKM
    // the list is empty.
    std::vector<std::pair<std::string, std::string>> options(const char* ukmHex = nullptr) const
    {
        std::vector<std::pair<std::string, std::string>> set;
        if (GetParam().cipher != nullptr)
            set.emplace_back("cipher", GetParam().cipher);
        if (ukmHex != nullptr)
            set.emplace_back("ukmhex", ukmHex);
        return set;
    }
};

TEST_P(GostTransport, RoundTripsAThirtyTwoByteKey)
{
    const TransportCase& c = GetParam();
    Pkey recipient = generateGostKey(c.keyType, c.paramset);
    ASSERT_NE(recipient, nullptr);
    const Bytes key = randomBytes(32);
    const Bytes transported = transport(recipient.get(), key, options());
    ASSERT_FALSE(transported.empty()) << drainErrors();
    EXPECT_EQ(receive(recipient.get(), transported, c.cipher), key) << drainErrors();

    // The stranger's key is on the same parameter set, so only the private value differs. The
    // result must be a refusal, not 32 wrong bytes.
    Pkey stranger = generateGostKey(c.keyType, c.paramset);
    EXPECT_TRUE(receive(stranger.get(), transported, c.cipher).empty());
    // The expected failure leaves errors queued, which would otherwise show up in the messages of
    // later checks.
    ERR_clear_error();

    // The rest parses the transported bytes to check the layout itself. A round trip alone would
    // also pass if both directions shared the same mistake.
    const unsigned char* cursor = transported.data();
    if (c.cipher == nullptr) {
        // No peer key: the sender is ephemeral and travels along.
        GOST_KEY_TRANSPORT* parsed = d2i_GOST_KEY_TRANSPORT(nullptr, &cursor, static_cast<long>(transported.size()));
        ASSERT_NE(parsed, nullptr);
        EXPECT_NE(parsed->key_agreement_info->ephem_key, nullptr);
        // The sizes of the RFC 4357 form: an 8-byte UKM, the 32-byte encrypted key, which is as
        // long as the key itself, and a 4-byte MAC.
        EXPECT_EQ(ASN1_STRING_length(parsed->key_agreement_info->eph_iv), 8);
        EXPECT_EQ(ASN1_STRING_length(parsed->key_info->encrypted_key), 32);
        EXPECT_EQ(ASN1_STRING_length(parsed->key_info->imit), 4);
        GOST_KEY_TRANSPORT_free(parsed);
    } else {
        PSKeyTransport_gost* parsed = d2i_PSKeyTransport_gost(nullptr, &cursor, static_cast<long>(transported.size()));
        ASSERT_NE(parsed, nullptr);
        EXPECT_EQ(ASN1_STRING_length(parsed->ukm), 32);
        // KExp15 encrypts the key together with a MAC of one cipher block: 32 + 8 = 40 bytes for
        // Magma and 32 + 16 = 48 for Kuznyechik.
        EXPECT_EQ(ASN1_STRING_length(parsed->psexp), std::string(c.cipher) == "magma" ? 40 : 48);
        PSKeyTransport_gost_free(parsed);
    }
}

TEST_P(GostTransport, RefusesOversizedAndShortUkms)
{
    const TransportCase& c = GetParam();
    Pkey recipient = generateGostKey(c.keyType, c.paramset);
    const Bytes key = randomBytes(32);
    // The option is hexadecimal, two digits to a byte: 66 digits are 33 bytes, one too many, and
    // "01020304" below is only 4.
    const std::string oversized(66, 'a');
    EXPECT_TRUE(transport(recipient.get(), key, options(oversized.c_str())).empty());
    EXPECT_EQ(firstReason(ERR_XTENG_library()), xteng::wrong_ukm_len);
    EXPECT_TRUE(transport(recipient.get(), key, options("01020304")).empty());
    EXPECT_EQ(firstReason(ERR_XTENG_library()), xteng::wrong_ukm_len);
    // 64 digits are 32 bytes, the longest UKM tried that is accepted. It must round-trip in both
    // forms, so the refusals above are about length and not about setting a UKM at all.
    const std::string full(64, 'b');
    EXPECT_EQ(receive(recipient.get(), transport(recipient.get(), key, options(full.c_str())), c.cipher), key);
}

INSTANTIATE_TEST_SUITE_P(
    BothForms, GostTransport,
    ::testing::Values(TransportCase{NID_id_GostR3410_2012_256, NID_id_tc26_gost_3410_2012_256_paramSetA, nullptr},
                      TransportCase{NID_id_GostR3410_2001, NID_id_GostR3410_2001_CryptoPro_A_ParamSet, nullptr},
                      TransportCase{NID_id_GostR3410_2012_512, NID_id_tc26_gost_3410_2012_512_paramSetA, nullptr},
                      TransportCase{NID_id_GostR3410_2012_256, NID_id_tc26_gost_3410_2012_256_paramSetB, "magma"},
                      TransportCase{NID_id_GostR3410_2012_512, NID_id_tc26_gost_3410_2012_512_paramSetB, "magma"},
                      TransportCase{NID_id_GostR3410_2012_256, NID_id_tc26_gost_3410_2012_256_paramSetD,
                                    "kuznyechik"}));

// A transport structure re-encoded after a change.
template <typename T>
Bytes reencode(const Bytes& der, T* (*decode)(T**, const unsigned char**, long), int (*encode)(const T*, unsigned char**),
               void (*release)(T*), void (*change)(T*))
{
    // The decoder moves this pointer forward, so der keeps its own.
    const unsigned char* cursor = der.data();
    T* parsed = decode(nullptr, &cursor, static_cast<long>(der.size()));
    change(parsed);
    // A null pointer asks the encoder to allocate; the bytes are copied out before that buffer is
    // freed.
    unsigned char* out = nullptr;
    const int length = encode(parsed, &out);
    Bytes encoded(out, out + length);
    OPENSSL_free(out);
    // The change may have replaced or removed members, so the structure is released by its own
    // free function, which frees whatever is still attached.
    release(parsed);
    return encoded;
}

TEST(GostTransportParsing, RefusesMalformedTransportInfo)
{
    Pkey recipient = generateGostKey(NID_id_GostR3410_2012_256, NID_id_tc26_gost_3410_2012_256_paramSetA);
    const Bytes key = randomBytes(32);

    // Seven bytes, one short of the eight the form carries. The type is named explicitly because a
    // lambda cannot take part in deducing T, though it still converts to the function pointer.
    const Bytes shortIv = reencode<GOST_KEY_TRANSPORT>(
        transport(recipient.get(), key, {}), d2i_GOST_KEY_TRANSPORT, i2d_GOST_KEY_TRANSPORT, GOST_KEY_TRANSPORT_free,
        [](GOST_KEY_TRANSPORT* t) { ASN1_OCTET_STRING_set(t->key_agreement_info->eph_iv, (const unsigned char*)"1234567", 7); });
    EXPECT_TRUE(receive(recipient.get(), shortIv, nullptr).empty());
    EXPECT_EQ(firstReason(ERR_XTENG_library()), xteng::wrong_ukm_len);

    const Bytes noUkm = reencode<PSKeyTransport_gost>(
        transport(recipient.get(), key, {{"cipher", "magma"}}), d2i_PSKeyTransport_gost, i2d_PSKeyTransport_gost,
        PSKeyTransport_gost_free, [](PSKeyTransport_gost* t) {
            // The string is freed before the pointer is cleared; the later release no longer sees
            // it and it would leak.
            ASN1_OCTET_STRING_free(t->ukm);
            t->ukm = nullptr;
        });
    EXPECT_TRUE(receive(recipient.get(), noUkm, "magma").empty());
    unsigned long code = 0;
    int last = 0;
    // ERR_get_error removes the oldest entry first, so last ends up with the newest reason, the
    // one added on top of any underlying errors. The loop also leaves the queue empty for the next
    // case.
    while ((code = ERR_get_error()) != 0)
        last = ERR_GET_REASON(code);
    EXPECT_EQ(last, xteng::error_parsing_key_transport_info);

    const Bytes garbage{0x30, 0x03, 0x04, 0x01, 0x00};
    // Only the refusal counts for this input; the reason is left open and the queue cleared.
    EXPECT_TRUE(receive(recipient.get(), garbage, nullptr).empty());
    ERR_clear_error();
}

// ----- CMS

class GostCms : public ::testing::TestWithParam<const char*> {
protected:
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    TempDir dir_;
};

TEST_P(GostCms, EnvelopedDataRoundTripsThroughTheApiAndTheOpensslCommand)
{
    const char* cipher = GetParam();
    Pkey key = generateGostKey(NID_id_GostR3410_2012_256, NID_id_tc26_gost_3410_2012_256_paramSetA);
    Certificate certificate = selfSigned(key.get(), "recipient");
    ASSERT_NE(certificate, nullptr);
    const std::string message = "enveloped for a GOST key";

    // The BIO reads straight from message without copying it, so message has to outlive it.
    std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_mem_buf(message.data(), static_cast<int>(message.size())),
                                                 BIO_free);
    // Starts empty, so that either branch below can fill it and the result is freed in the same
    // way.
    std::unique_ptr<CMS_ContentInfo, decltype(&CMS_ContentInfo_free)> cms(nullptr, CMS_ContentInfo_free);
    if (*cipher == 0) {
        // The plain API: no key parameters, the RFC 4357 form.
        STACK_OF(X509)* recipients = sk_X509_new_null();
        // The stack stores the bare pointer and takes no reference. Freeing the stack alone
        // therefore leaves the certificate with its owner.
        sk_X509_push(recipients, certificate.get());
        cms.reset(CMS_encrypt(recipients, in.get(), EVP_aes_256_cbc(), CMS_BINARY));
        sk_X509_free(recipients);
    } else {
        // CMS_PARTIAL keeps the structure open, so a recipient can be added before any content is
        // processed.
        cms.reset(CMS_encrypt(nullptr, nullptr, EVP_aes_256_cbc(), CMS_BINARY | CMS_PARTIAL));
        // CMS_KEY_PARAM creates the recipient's key context at once. Without it there would be no
        // context to take the cipher option.
        CMS_RecipientInfo* recipient = CMS_add1_recipient_cert(cms.get(), certificate.get(), CMS_KEY_PARAM);
        ASSERT_NE(recipient, nullptr) << drainErrors();
        ASSERT_GT(EVP_PKEY_CTX_ctrl_str(CMS_RecipientInfo_get0_pkey_ctx(recipient), "cipher", cipher), 0);
        // The content key is encrypted for the recipient here, so the cipher has to be set before
        // this call.
        ASSERT_EQ(CMS_final(cms.get(), in.get(), nullptr, CMS_BINARY), 1) << drainErrors();
    }
    ASSERT_NE(cms, nullptr) << drainErrors();

    std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
    ASSERT_EQ(CMS_decrypt(cms.get(), key.get(), certificate.get(), nullptr, out.get(), CMS_BINARY), 1) << drainErrors();
    char* data = nullptr;
    // The pointer belongs to the BIO, so the text is copied into a string while out is still
    // alive.
    const long length = BIO_get_mem_data(out.get(), &data);
    EXPECT_EQ(std::string(data, static_cast<size_t>(length)), message);

    std::unique_ptr<BIO, decltype(&BIO_free)> pem(BIO_new_file(path("message.pem").c_str(), "w"), BIO_free);
    ASSERT_EQ(PEM_write_bio_CMS(pem.get(), cms.get()), 1);
    // Closes the file and flushes it, so that the command below reads a complete message.
    pem.reset();
    writeFile(path("recipient.pem"), certificatePem(certificate.get()));
    writeFile(path("recipient.key"), privateKeyPem(key.get()));
    // The same message is opened again by a separate process that has only the files and the
    // engine. Its error output is dropped, leaving just the plaintext to compare.
    const auto decrypted = shell(openssl() + " cms -decrypt -engine " + kEngine + " -inform PEM -in " + path("message.pem")
                                 + " -recip " + path("recipient.pem") + " -inkey " + path("recipient.key")
                                 + " -binary 2>/dev/null");
    EXPECT_EQ(decrypted.status, 0);
    EXPECT_EQ(decrypted.output, message);
}

INSTANTIATE_TEST_SUITE_P(BothForms, GostCms, ::testing::Values("", "magma", "kuznyechik"));

TEST(GostPkeyutl, OpensslCommandTransportsKeysWithTheEngine)
{
    TempDir dir;
    const std::string base = dir.path().string() + "/";
    // The two commands are joined with &&, so a zero status means that both the private and the
    // public key file were written. The rest of the test needs both, hence the ASSERT.
    ASSERT_EQ(shell(openssl() + " genpkey -engine " + kEngine + " -algorithm gost2012_512 -pkeyopt paramset:B -out "
                    + base + "key.pem 2>/dev/null && " + openssl() + " pkey -engine " + kEngine + " -in " + base + "key.pem -pubout -out "
                    + base + "pub.pem 2>/dev/null")
                  .status,
              0);
    const Bytes key = randomBytes(32);
    // Raw bytes, which may include zeros; building the string from iterators keeps its full
    // length.
    writeFile(base + "cek", std::string(key.begin(), key.end()));
    for (const std::string option : {"", "-pkeyopt cipher:magma", "-pkeyopt cipher:kuznyechik"}) {
        SCOPED_TRACE(option);
        // Encryption and decryption share this suffix, so both name the same cipher, or neither
        // does.
        const std::string engine = " -engine " + kEngine + " " + option;
        // Encryption gets only the public key file; the private one is used solely to decrypt.
        EXPECT_EQ(shell(openssl() + " pkeyutl -encrypt -pubin -inkey " + base + "pub.pem -in " + base + "cek -out " + base
                        + "kt" + engine + " 2>/dev/null")
                      .status,
                  0);
        const auto back = shell(openssl() + " pkeyutl -decrypt -inkey " + base + "key.pem -in " + base + "kt" + engine
                                + " 2>/dev/null");
        EXPECT_EQ(back.status, 0);
        // Comparing whole strings checks the length as well, so extra output from the command
        // would fail.
        EXPECT_EQ(back.output, std::string(key.begin(), key.end()));
    }
}

} // namespace
} // namespace enginetest
