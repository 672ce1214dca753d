// The readers of certificate files in each form a user or an administrator
// hands over: PEM, DER, certificate requests, missing and foreign files.
#include <gtest/gtest.h>

#include <openssl/err.h>

#include <ostream>
#include <string>

#include "CertificateFixtures.h"
#include "token/Certificate.h"
#include "token/CertificateFiles.h"

namespace Kestrix {
namespace {

using KestrixTest::CertificateFiles;

// A bundle gives its certificates one by one in the order of the file, while a DER file and a
// missing file both give an empty list, so a caller of readCertificates can't tell the two apart.
TEST(ReadCertificates, GivesEveryPemCertificateOfTheFileInOrder)
{
    const CertificateFiles& files = CertificateFiles::instance();
    const std::vector<X509Owner> certificates = readCertificates(files.path("bundle.pem"));
    ASSERT_EQ(certificates.size(), 3u);
    for (std::size_t i = 0; i < certificates.size(); ++i) {
        // caPem() holds trimmed text, so this equality also asks x509ToPem to end its text without
        // a line break.
        EXPECT_EQ(x509ToPem(certificates[i].get()), files.caPem(i));
    }
    EXPECT_TRUE(readCertificates(files.path("ca1.der")).empty());
    EXPECT_TRUE(readCertificates(files.path("missing.pem")).empty());
    // OpenSSL keeps its errors in a queue per thread, and a PEM reader commonly meets the end of
    // the file as an error. One left behind would later be taken for the failure of an unrelated
    // call.
    EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST(ReadDerCertificateFile, DecodesOnlyDerCertificates)
{
    const CertificateFiles& files = CertificateFiles::instance();
    const X509Owner certificate = readDerCertificateFile(files.path("ca1.der"));
    ASSERT_NE(certificate, nullptr);
    EXPECT_EQ(x509ToPem(certificate.get()), files.caPem(0));
    // A file that opens but holds no DER certificate gives null, and only the missing file below
    // throws. The PKCS#7 bundle is DER as well, so being readable DER is not enough: the structure
    // must be a certificate.
    EXPECT_EQ(readDerCertificateFile(files.path("ca1.pem")), nullptr);
    EXPECT_EQ(readDerCertificateFile(files.path("bundle.p7b.der")), nullptr);
    EXPECT_EQ(ERR_peek_error(), 0u);
    const std::string missing = files.path("missing.der");
    try {
        readDerCertificateFile(missing);
        ADD_FAILURE() << "a missing file was read";
    } catch (const OpensslError& error) {
        EXPECT_EQ(error.what(), "Failed to open file: \"" + missing + "\"");
    }
}

struct FileCase {
    const char* name;
    const char* file;
    // The PEM text of this CA certificate (0..2), or -1 for the error.
    int certificate;
    // The error, %s standing for the file's path.
    std::string error;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FileCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const FileCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

// Replaces the first "%s" only, 2 being its length; a text without one comes back unchanged, as
// the conversion error does. The path can be filled in only while the test runs, because the files
// lie in a temporary directory. For "missing.pem" the result is the text Failed to read file:
// "<directory>/missing.pem".
std::string withPath(std::string text, const std::string& path)
{
    const std::size_t at = text.find("%s");
    return at == std::string::npos ? text : text.replace(at, 2, path);
}

const std::string kRequestRefused =
    "Incorrect file provided: %s is a certificate request. Please provide a valid certificate";

class ReadCertificateFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(ReadCertificateFile, GivesPemTextOrSaysWhatTheFileIs)
{
    const FileCase& testCase = GetParam();
    const CertificateFiles& files = CertificateFiles::instance();
    const std::string path = files.path(testCase.file);
    // Index 0 is a real certificate, so the test is for a negative number. The -1 must not reach
    // the cast, where it would become a huge index.
    if (testCase.certificate >= 0) {
        EXPECT_EQ(readCertificateFile(path), files.caPem(static_cast<std::size_t>(testCase.certificate)));
    } else {
        try {
            readCertificateFile(path);
            ADD_FAILURE() << "no error";
        } catch (const OpensslError& error) {
            EXPECT_EQ(error.what(), withPath(testCase.error, path));
        }
    }
    EXPECT_EQ(ERR_peek_error(), 0u);
}

// File names count from 1 and caPem() from 0, so "ca2.pem" expects 1. The last argument turns the
// case's name into part of the test's name, which must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Forms, ReadCertificateFile,
    ::testing::Values(FileCase{"PemCertificate", "ca2.pem", 1, ""},
                      FileCase{"FirstOfAPemBundle", "bundle.pem", 0, ""},
                      FileCase{"DerCertificate", "ca1.der", 0, ""},
                      FileCase{"PemRequest", "request.pem", -1, kRequestRefused},
                      FileCase{"DerRequest", "request.der", -1, kRequestRefused},
                      FileCase{"Pkcs7Bundle", "bundle.p7b.der", -1, "Unable to convert the specified certificate"},
                      FileCase{"PrivateKey", "ca1.key", -1, "Unable to convert the specified certificate"},
                      FileCase{"Missing", "missing.pem", -1, "Failed to read file: \"%s\""}),
    [](const ::testing::TestParamInfo<FileCase>& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace Kestrix
