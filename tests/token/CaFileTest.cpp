// The administrator's CA file: the check that it loads as trusted
// certificates, and the reading of its certificates as PEM text in each
// form it may come in.
#include <gtest/gtest.h>

#include <openssl/err.h>

#include <ostream>
#include <string>

#include "CertificateFixtures.h"
#include "Shell.h"
#include "TempDir.h"
#include "token/CaFile.h"
#include "utils/Files.h"

namespace {

using KestrixTest::CertificateFiles;

TEST(CaFile, LoadsOnlyPemCertificates)
{
    KestrixTest::TempDir dir;
    const auto cert = KestrixTest::shell(
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout /dev/null -subj /CN=CA -days 1 2>/dev/null");
    ASSERT_EQ(cert.status, 0);
    Utils::writeFile(dir / "ca.pem", cert.output + cert.output);
    Utils::writeFile(dir / "junk.pem", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");
    Utils::writeFile(dir / "empty.pem", "");

    EXPECT_TRUE(Kestrix::isValidCaFile((dir / "ca.pem").string()));
    EXPECT_FALSE(Kestrix::isValidCaFile((dir / "junk.pem").string()));
    EXPECT_FALSE(Kestrix::isValidCaFile((dir / "empty.pem").string()));
    EXPECT_FALSE(Kestrix::isValidCaFile((dir / "missing.pem").string()));
    EXPECT_EQ(ERR_peek_error(), 0u); // nothing left for the next caller
}

// The three CA certificates as the reader gives a bundle: each block
// followed by a line feed.
std::string threeBlocks()
{
    const CertificateFiles& files = CertificateFiles::instance();
    return files.caPem(0) + "\n" + files.caPem(1) + "\n" + files.caPem(2) + "\n";
}

// Files of the table's own, beside the shared ones.
void writeOwnFiles()
{
    const CertificateFiles& files = CertificateFiles::instance();
    const std::string first = Utils::readFile(files.path("ca1.pem"));
    const std::string second = Utils::readFile(files.path("ca2.pem"));
    // A character base64 does not know, in the middle of the second block.
    std::string badBase64 = second;
    badBase64[badBase64.size() / 2] = '!';
    files.write("damaged-base64.pem", first + badBase64);
    // Good base64 of bytes that are no certificate.
    files.write("damaged-der.pem",
                first + "-----BEGIN CERTIFICATE-----\nTm90IGEgY2VydGlmaWNhdGU=\n-----END CERTIFICATE-----\n");
    files.write("with-text.pem", "CA of the test\n" + first + "\nand its sibling\n" + second);
    files.write("empty.pem", "");
    // ContentInfo { signedData } with its optional content left out.
    files.write("signed-without-content.p7.der",
                std::string("\x30\x0b\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x07\x02", 13));
    // ContentInfo { data, OCTET STRING "x" }.
    files.write("data.p7.der",
                std::string("\x30\x10\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x07\x01\xa0\x03\x04\x01\x78", 18));
}

struct CaFileCase {
    const char* name;
    const char* file;
    std::string (*expected)();
};

void PrintTo(const CaFileCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

std::string nothing()
{
    return {};
}

class ReadCaCertificates : public ::testing::TestWithParam<CaFileCase> {
protected:
    static void SetUpTestSuite() { writeOwnFiles(); }
};

TEST_P(ReadCaCertificates, GivesTheCertificatesOfEachFormAsPemText)
{
    const CaFileCase& testCase = GetParam();
    EXPECT_EQ(Kestrix::readCaCertificates(CertificateFiles::instance().path(testCase.file)), testCase.expected());
    EXPECT_EQ(ERR_peek_error(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ReadCaCertificates,
    ::testing::Values(
        CaFileCase{"PemBundle", "bundle.pem", threeBlocks},
        CaFileCase{"PemWithTextAround",
                   "with-text.pem",
                   [] {
                       const CertificateFiles& files = CertificateFiles::instance();
                       return files.caPem(0) + "\n" + files.caPem(1) + "\n";
                   }},
        // One certificate, and no line feed after it.
        CaFileCase{"DerCertificate", "ca1.der", [] { return CertificateFiles::instance().caPem(0); }},
        CaFileCase{"Pkcs7Pem", "bundle.p7b", threeBlocks},
        CaFileCase{"Pkcs7Der", "bundle.p7b.der", threeBlocks},
        // A damaged block makes the whole PEM pass count for nothing.
        CaFileCase{"DamagedSecondBase64", "damaged-base64.pem", nothing},
        CaFileCase{"DamagedSecondDer", "damaged-der.pem", nothing},
        CaFileCase{"PemRequest", "request.pem", nothing},
        CaFileCase{"Empty", "empty.pem", nothing},
        CaFileCase{"Pkcs7SignedWithoutContent", "signed-without-content.p7.der", nothing},
        CaFileCase{"Pkcs7Data", "data.p7.der", nothing}),
    [](const ::testing::TestParamInfo<CaFileCase>& testCase) { return std::string(testCase.param.name); });

TEST(ReadCaCertificates, MissingFilesAndDerRequestsAreErrors)
{
    const CertificateFiles& files = CertificateFiles::instance();
    const std::pair<std::string, std::string> cases[] = {
        {files.path("missing.pem"), "Failed to open file: \"" + files.path("missing.pem") + "\""},
        {files.path("request.der"), "Incorrect file provided: " + files.path("request.der")
                                        + " is a certificate request. Please provide a valid certificate"},
    };
    for (const auto& [path, message] : cases) {
        try {
            Kestrix::readCaCertificates(path);
            ADD_FAILURE() << path << " was read";
        } catch (const Kestrix::OpensslError& error) {
            EXPECT_EQ(error.what(), message);
        }
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
}

} // namespace
