/*
 * Wraps the OpenSSL calls that engine tests repeat, turning keys, certificates and signatures into
 * strings and byte vectors and back. EngineEnvironment has to run first, because the helpers name
 * no engine and rely on the default it sets to find the GOST algorithms. Failed OpenSSL operations
 * mostly come back as null or empty values, with the cause left on the error queue for firstReason
 * or drainErrors. Outputs of unknown length are produced in two calls, one for the size and one
 * for the data.
 */
#include "EngineTestSupport.h"

#include "vd_engine.h"

#include <openssl/bio.h>
#include <openssl/pem.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace enginetest {

namespace {

using KestrixTest::Bio;

// The pointer refers to the BIO's own buffer, so the text is copied out before the caller's BIO is
// freed.
std::string bioText(BIO* bio)
{
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<size_t>(length));
}

// The BIO reads the string's memory without copying it, so the text must outlive the BIO. The PEM
// readers keep to this by parsing before they return.
Bio memoryBio(const std::string& text)
{
    return Bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

} // namespace

void EngineEnvironment::SetUp()
{
    ASSERT_EQ(vd_eng_load_engine(), 1) << drainErrors();
    ENGINE* engine = vd_eng_get_engine();
    ASSERT_NE(engine, nullptr);
    // Takes the functional reference that TearDown gives back with ENGINE_finish. The fatal
    // assertions stop at the first failing step, as each one needs the engine from the step
    // before.
    ASSERT_EQ(ENGINE_init(engine), 1) << drainErrors();
    ASSERT_EQ(ENGINE_set_default(engine, 0xFFF7), 1) << drainErrors();
}

void EngineEnvironment::TearDown()
{
    ENGINE* engine = vd_eng_get_engine();
    ASSERT_NE(engine, nullptr);
    // The reference from SetUp is released before unloading; afterwards the getter must return
    // null, which shows that the engine is really gone.
    EXPECT_EQ(ENGINE_finish(engine), 1);
    EXPECT_EQ(vd_eng_unload_engine(), 1) << drainErrors();
    EXPECT_EQ(vd_eng_get_engine(), nullptr);
}

int firstReason(int library)
{
    int reason = 0;
    unsigned long code = 0;
    // Reads on after a match so that nothing is left for the next check. With reasons 5 from
    // another library, then 101 and 102 from the wanted one, the result is 101.
    while ((code = ERR_get_error()) != 0) {
        if (reason == 0 && ERR_GET_LIB(code) == library)
            reason = ERR_GET_REASON(code);
    }
    return reason;
}

std::string drainErrors()
{
    Bio bio(BIO_new(BIO_s_mem()));
    // Printing removes the entries, so a second call in a row returns an empty string. Streamed
    // after a gtest assertion, this runs only when the assertion fails.
    ERR_print_errors(bio.get());
    return bioText(bio.get());
}

Pkey generateGostKey(int keyType, int paramset)
{
    PkeyCtx ctx(EVP_PKEY_CTX_new_id(keyType, nullptr));
    EVP_PKEY* key = nullptr;
    // The parameter set has to be chosen between keygen_init and keygen. The two -1 arguments
    // leave key type and operation unrestricted. key stays null until the last call, so an early
    // return leaks nothing.
    if (ctx == nullptr || EVP_PKEY_keygen_init(ctx.get()) <= 0
        || EVP_PKEY_CTX_ctrl(ctx.get(), -1, -1, EVP_PKEY_ALG_CTRL + 1, paramset, nullptr) <= 0
        || EVP_PKEY_keygen(ctx.get(), &key) <= 0)
        return nullptr;
    return Pkey(key);
}

std::string privateKeyPem(EVP_PKEY* key)
{
    Bio bio(BIO_new(BIO_s_mem()));
    // No cipher is given, so the key is written unencrypted and readPrivateKey needs no
    // passphrase.
    if (!PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr))
        return {};
    return bioText(bio.get());
}

std::string publicKeyPem(EVP_PKEY* key)
{
    Bio bio(BIO_new(BIO_s_mem()));
    if (!PEM_write_bio_PUBKEY(bio.get(), key))
        return {};
    return bioText(bio.get());
}

Pkey readPrivateKey(const std::string& pem)
{
    Bio bio = memoryBio(pem);
    return Pkey(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

Pkey readPublicKey(const std::string& pem)
{
    Bio bio = memoryBio(pem);
    return Pkey(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
}

std::string printPrivate(EVP_PKEY* key)
{
    Bio bio(BIO_new(BIO_s_mem()));
    if (EVP_PKEY_print_private(bio.get(), key, 0, nullptr) <= 0)
        return {};
    return bioText(bio.get());
}

Certificate selfSigned(EVP_PKEY* key, const std::string& commonName)
{
    Certificate certificate(X509_new());
    // The field counts from zero, so 2 means X.509 version 3.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0);
    // Valid from now for 30 days, 3600 * 24 * 30 = 2592000 seconds.
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 3600L * 24 * 30);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                               -1, -1, 0);
    // Issuer equals subject, which makes it self-issued. Signing comes last because the signature
    // covers every field set above.
    X509_set_issuer_name(certificate.get(), name);
    if (!X509_set_pubkey(certificate.get(), key) || X509_sign(certificate.get(), key, nullptr) <= 0)
        return nullptr;
    return certificate;
}

std::string certificatePem(X509* certificate)
{
    Bio bio(BIO_new(BIO_s_mem()));
    if (!PEM_write_bio_X509(bio.get(), certificate))
        return {};
    return bioText(bio.get());
}

Certificate readCertificate(const std::string& pem)
{
    Bio bio = memoryBio(pem);
    return Certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

Bytes digestSign(EVP_PKEY* key, const EVP_MD* md, const Bytes& message)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    size_t length = 0;
    // With a null output the call only reports the largest size; the second call sets length to
    // the bytes really written, hence the resize.
    if (EVP_DigestSignInit(ctx.get(), nullptr, md, nullptr, key) <= 0
        || EVP_DigestSign(ctx.get(), nullptr, &length, message.data(), message.size()) <= 0)
        return {};
    Bytes signature(length);
    if (EVP_DigestSign(ctx.get(), signature.data(), &length, message.data(), message.size()) <= 0)
        return {};
    signature.resize(length);
    return signature;
}

int digestVerify(EVP_PKEY* key, const EVP_MD* md, const Bytes& message, const Bytes& signature)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, md, nullptr, key) <= 0)
        return -1;
    // Three outcomes: 1 for a valid signature, 0 for one that does not match, and a negative value
    // for an error, as with the failed setup above.
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size());
}

Bytes fromHex(const std::string& hex)
{
    Bytes bytes;
    // Takes whole pairs only: "abc" gives the single byte 0xab and the last digit is dropped. A
    // pair like "zz" makes std::stoi throw.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string toHex(const Bytes& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : bytes) {
        // High half first: 0xa5 gives 10 and 5, written "a5". Expected texts must be lower case.
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 15]);
    }
    return text;
}

void writeFile(const std::string& path, const std::string& contents)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // A file that cannot be opened gives an empty string, whereas writeFile throws.
    text << in.rdbuf();
    return text.str();
}

Bytes derive(EVP_PKEY* key, EVP_PKEY* peer, const Bytes& ukm, const char* cipher)
{
    PkeyCtx ctx(EVP_PKEY_CTX_new(key, nullptr));
    // The UKM travels through the IV control, its length as the integer and its bytes as the
    // pointer; the cast is there because the control takes a non-const pointer. UKM and cipher are
    // set before the peer.
    if (EVP_PKEY_derive_init(ctx.get()) <= 0
        || EVP_PKEY_CTX_ctrl(ctx.get(), -1, -1, EVP_PKEY_CTRL_SET_IV, static_cast<int>(ukm.size()),
                             const_cast<unsigned char*>(ukm.data())) <= 0
        || (cipher != nullptr && EVP_PKEY_CTX_ctrl_str(ctx.get(), "cipher", cipher) <= 0)
        || EVP_PKEY_derive_set_peer(ctx.get(), peer) <= 0)
        return {};
    size_t length = 0;
    if (EVP_PKEY_derive(ctx.get(), nullptr, &length) <= 0)
        return {};
    Bytes secret(length);
    if (EVP_PKEY_derive(ctx.get(), secret.data(), &length) <= 0)
        return {};
    secret.resize(length);
    return secret;
}

Bytes transport(EVP_PKEY* recipient, const Bytes& key, const std::vector<std::pair<std::string, std::string>>& options)
{
    PkeyCtx ctx(EVP_PKEY_CTX_new(recipient, nullptr));
    if (EVP_PKEY_encrypt_init(ctx.get()) <= 0)
        return {};
    // Options are applied in the order given, after the init that they depend on; the first one
    // refused ends the call before anything is encrypted.
    for (const auto& [name, value] : options)
        if (EVP_PKEY_CTX_ctrl_str(ctx.get(), name.c_str(), value.c_str()) <= 0)
            return {};
    size_t length = 0;
    if (EVP_PKEY_encrypt(ctx.get(), nullptr, &length, key.data(), key.size()) <= 0)
        return {};
    Bytes out(length);
    if (EVP_PKEY_encrypt(ctx.get(), out.data(), &length, key.data(), key.size()) <= 0)
        return {};
    out.resize(length);
    return out;
}

Bytes receive(EVP_PKEY* recipient, const Bytes& transported, const char* cipher)
{
    PkeyCtx ctx(EVP_PKEY_CTX_new(recipient, nullptr));
    if (EVP_PKEY_decrypt_init(ctx.get()) <= 0
        || (cipher != nullptr && EVP_PKEY_CTX_ctrl_str(ctx.get(), "cipher", cipher) <= 0))
        return {};
    // The size asked for first may exceed the recovered key, so the buffer is cut to the length
    // the second call reports.
    size_t length = 0;
    if (EVP_PKEY_decrypt(ctx.get(), nullptr, &length, transported.data(), transported.size()) <= 0)
        return {};
    Bytes out(length);
    if (EVP_PKEY_decrypt(ctx.get(), out.data(), &length, transported.data(), transported.size()) <= 0)
        return {};
    out.resize(length);
    return out;
}

} // namespace enginetest
