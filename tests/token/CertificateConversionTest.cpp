// Certificates between PEM text, DER bytes and OpenSSL's objects, checked
// against what the openssl command writes for the same certificates.
#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "CertificateFixtures.h"
#include "token/Certificate.h"
#include "utils/Files.h"

namespace Kestrix {
namespace {

using KestrixTest::CertificateFiles;

// The string carries its length, so zero bytes inside DER data are kept.
std::vector<std::uint8_t> fileBytes(const std::string& path)
{
    const std::string content = Utils::readFile(path);
    return {content.begin(), content.end()};
}

// The message of the OpensslError the call throws; empty when it throws none.
template <typename Call>
std::string opensslError(Call call)
{
    // An empty result means that nothing was thrown, so a comparison with an expected message then
    // fails. Exceptions of other types are passed on.
    try {
        call();
    } catch (const OpensslError& error) {
        // Checked here for every caller: these errors carry no text for the user.
        EXPECT_EQ(error.userMessage(), "");
        return error.what();
    }
    return {};
}

TEST(CertificateConversion, PemTextGoesBothWaysAndKeepsOnlyTheFirstCertificate)
{
    const CertificateFiles& files = CertificateFiles::instance();
    // The bundle holds several certificates, of which pemToX509() reads the first and ignores the
    // rest.
    const std::string bundle = Utils::readFile(files.path("bundle.pem"));

    const X509Owner first = pemToX509(bundle);
    const std::string pem = x509ToPem(first.get());
    EXPECT_EQ(pem, files.caPem(0));
    // The line feed that OpenSSL writes after the END line is cut off, so whoever joins such texts
    // or writes them to a file has to add it.
    EXPECT_NE(pem.back(), '\n');

    // Surrounding text is skipped.
    EXPECT_EQ(x509ToPem(pemToX509("issued by the test\n" + files.caPem(1) + "\n\n").get()), files.caPem(1));
}

TEST(CertificateConversion, UnreadablePemTextsSayWhichStepFailed)
{
    const CertificateFiles& files = CertificateFiles::instance();
    // Empty text already fails when it is written to the memory BIO, as BIO_write reports no bytes
    // written. Other text gets as far as the parser.
    EXPECT_EQ(opensslError([] { pemToX509(""); }), "error BIO_write");
    EXPECT_EQ(opensslError([] { pemToX509("no certificate here"); }), "X509 cert parse failure");
    // A request is well-formed PEM, but its label is not that of a certificate.
    EXPECT_EQ(opensslError([&files] { pemToX509(Utils::readFile(files.path("request.pem"))); }),
              "X509 cert parse failure");
    EXPECT_EQ(opensslError([] { certificatePublicKey(""); }), "error BIO_write");
}

TEST(CertificateConversion, DerBytesBecomeTheSamePemText)
{
    const CertificateFiles& files = CertificateFiles::instance();
    EXPECT_EQ(derToPem(fileBytes(files.path("ca1.der"))), files.caPem(0));
    // No bytes at all and the bytes of a request, valid ASN.1 of another structure, fail at the
    // same step.
    EXPECT_EQ(opensslError([] { derToPem({}); }), "Can't convert DER to x509 structure");
    EXPECT_EQ(opensslError([&files] { derToPem(fileBytes(files.path("request.der"))); }),
              "Can't convert DER to x509 structure");
}

TEST(CertificateConversion, PublicKeyIsTheCertificatesKey)
{
    const CertificateFiles& files = CertificateFiles::instance();
    const EvpPkeyOwner key = certificatePublicKey(files.caPem(2));
    // The files count from 1 and caPem() from 0, so ca3.key belongs to caPem(2).
    const BioOwner keyFile(BIO_new_file(files.path("ca3.key").c_str(), "r"));
    const EvpPkeyOwner privateKey(PEM_read_bio_PrivateKey(keyFile.get(), nullptr, nullptr, nullptr));
    ASSERT_NE(privateKey, nullptr);
    // EVP_PKEY_eq compares the public parts, so a private key can stand on one side. Only 1 means
    // equal; a mismatch gives 0 and errors are negative.
    EXPECT_EQ(EVP_PKEY_eq(key.get(), privateKey.get()), 1);
}

TEST(CertificateConversion, SubjectDerIsTheNameAsEncoded)
{
    const std::time_t now = std::time(nullptr);
    // The period does not matter here; the certificate only has to take a subject.
    const X509Owner certificate = KestrixTest::certificateValidBetween(now, now + 60);
    const OpensslOwner<X509_NAME, X509_NAME_free> owner(X509_NAME_new());
    X509_NAME* name = owner.get();
    // The first -1 has OpenSSL measure the text, the second appends the entry, and the final 0
    // puts it in a SET of its own.
    ASSERT_EQ(X509_NAME_add_entry_by_txt(name, "C", V_ASN1_PRINTABLESTRING,
                                         reinterpret_cast<const unsigned char*>("RU"), -1, -1, 0),
              1);
    ASSERT_EQ(X509_NAME_add_entry_by_txt(name, "CN", V_ASN1_UTF8STRING,
                                         reinterpret_cast<const unsigned char*>("Ivan"), -1, -1, 0),
              1);
    // OpenSSL copies the name into the certificate, so owner still frees its own.
    ASSERT_EQ(X509_set_subject_name(certificate.get(), name), 1);

    // SEQUENCE { SET { SEQUENCE { 2.5.4.6, PrintableString "RU" } },
    //            SET { SEQUENCE { 2.5.4.3, UTF8String "Ivan" } } }
    const std::vector<std::uint8_t> expected{0x30, 0x1c, 0x31, 0x0b, 0x30, 0x09, 0x06, 0x03, 0x55, 0x04,
                                             0x06, 0x13, 0x02, 'R',  'U',  0x31, 0x0d, 0x30, 0x0b, 0x06,
                                             0x03, 0x55, 0x04, 0x03, 0x0c, 0x04, 'I',  'v',  'a',  'n'};
    // The lengths add up: the country's SET takes 2 + 11 bytes and the common name's 2 + 13,
    // together 28 or 0x1c, and the outer header makes 30.
    EXPECT_EQ(subjectDer(certificate.get()), expected);
}

} // namespace
} // namespace Kestrix
