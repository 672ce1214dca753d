// The self-signed certificate and the certificate request made with a key:
// RSA, and the engine's GOST keys of both sizes. GnuTLS's certtool checks
// each signature and names its algorithm; the subject, the period and the
// refusals are read back with OpenSSL.
#include <gtest/gtest.h>

#include <openssl/ec.h>
#include <openssl/obj_mac.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <ctime>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "CertificateFixtures.h"
#include "EngineKeys.h"
#include "EngineTestSupport.h"
#include "Shell.h"
#include "TempDir.h"
#include "token/Certificate.h"
#include "token/CertificateRequest.h"
#include "token/CertificateValidity.h"
#include "token/SelfSignedCertificate.h"
#include "utils/Files.h"

namespace Kestrix {
namespace {

using KestrixTest::atOneInstant;
using KestrixTest::gostKey;
using KestrixTest::p256Key;
using KestrixTest::shell;

// One row gives a key and the signature algorithm expected for it, once as OpenSSL's number and
// once as certtool prints it.
struct KeyCase {
    const char* name;
    // A function and not a key, because the table is built during static initialisation. The key
    // is made only when SetUp() calls it.
    std::function<EvpPkeyOwner()> make;
    int signatureNid;
    const char* certtoolAlgorithm;
};

// googletest finds this by argument-dependent lookup and prints the row's name in failure
// messages, where it would otherwise dump the bytes of the struct.
void PrintTo(const KeyCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}



// The digest is not chosen by the tests: each row expects the one that belongs to its key, SHA-256
// for RSA and the GOST digest of the key's own size for the others.
const KeyCase kKeys[] = {
    {"Rsa", [] { return EvpPkeyOwner(EVP_RSA_gen(2048)); }, NID_sha256WithRSAEncryption, "RSA-SHA256"},
    {"Gost256", [] { return gostKey(NID_id_GostR3410_2012_256, NID_id_tc26_gost_3410_2012_256_paramSetB); },
     NID_id_tc26_signwithdigest_gost3410_2012_256, "GOSTR341012-256"},
    {"Gost512", [] { return gostKey(NID_id_GostR3410_2012_512, NID_id_tc26_gost_3410_2012_512_paramSetA); },
     NID_id_tc26_signwithdigest_gost3410_2012_512, "GOSTR341012-512"},
};

// The smallest subject that is accepted, since leaving out either field is refused. The fields
// left empty give no entries, and the Cyrillic name shows that UTF-8 text is kept.
DistinguishedName twoEntrySubject()
{
    DistinguishedName subject;
    subject.country = "RU";
    subject.commonName = "Иван Петров";
    return subject;
}

// The name's entries as "short name=value", in their order.
std::vector<std::string> entries(const X509_NAME* name)
{
    // Values are taken as the raw bytes stored in the name, without conversion, so a name held in
    // another encoding than UTF-8 would not match.
    std::vector<std::string> texts;
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        const ASN1_STRING* value = X509_NAME_ENTRY_get_data(entry);
        texts.push_back(std::string(OBJ_nid2sn(OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry)))) + "="
                        + std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                                      static_cast<std::size_t>(ASN1_STRING_length(value))));
    }
    return texts;
}

class CertificateCreation : public ::testing::TestWithParam<KeyCase> {
protected:
    // Runs before each test, so every test signs with a fresh key.
    void SetUp() override
    {
        key_ = GetParam().make();
        // A fatal failure in SetUp keeps the test body from running with a null key. The queued
        // OpenSSL errors are added to tell why.
        ASSERT_NE(key_, nullptr) << enginetest::drainErrors();
    }

    // certtool's description of the file, and whether it said what a good
    // signature gets.
    std::pair<std::string, bool> certtool(const std::string& arguments, const std::string& file,
                                          const std::string& verdict) const
    {
        // certtool's error output is joined to the rest, so the returned description also explains
        // a failed run.
        const KestrixTest::ShellResult result = shell("certtool " + arguments + " " + file + " 2>&1");
        // Both the exit status and the words of the verdict have to be right; neither is enough
        // alone.
        return {result.output, result.status == 0 && result.output.find(verdict) != std::string::npos};
    }

    EvpPkeyOwner key_;
    KestrixTest::TempDir dir_;
};

TEST_P(CertificateCreation, SelfSignedCertificateHasTheSubjectPeriodAndDefaultDigest)
{
    const std::string pem = createSelfSignedCertificate(key_.get(), twoEntrySubject(), 30);
    // rfind with position 0 can match only at the very start, so the text has to begin with this
    // line.
    EXPECT_EQ(pem.rfind("-----BEGIN CERTIFICATE-----\n", 0), 0u);
    EXPECT_NE(pem.back(), '\n');

    const X509Owner certificate = pemToX509(pem);
    // The common name comes first although the struct begins with the country: the order is that
    // of the code which builds the name.
    const std::vector<std::string> expectedEntries{"CN=Иван Петров", "C=RU"};
    EXPECT_EQ(entries(X509_get_subject_name(certificate.get())), expectedEntries);
    // Subject and issuer are the same name, as a self-signed certificate requires.
    EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(certificate.get()), X509_get_issuer_name(certificate.get())), 0);
    EXPECT_EQ(X509_get_signature_nid(certificate.get()), GetParam().signatureNid);
    // OpenSSL's defaults: version 1, serial number 0, no extensions.
    EXPECT_EQ(X509_get_version(certificate.get()), 0);
    EXPECT_EQ(ASN1_INTEGER_get(X509_get0_serialNumber(certificate.get())), 0);
    EXPECT_EQ(X509_get_ext_count(certificate.get()), 0);
    // The period has to have begun already, so the certificate is usable at the moment it is made.
    EXPECT_NO_THROW(checkCertificateValidity(certificate.get()));
    // The certificate is made inside the call so that its creation and the measurement fall in the
    // same second. One second later, 29 days and 86399 seconds would be left.
    const TimeLeft left = atOneInstant([this](std::time_t) {
        return timeUntilExpiry(pemToX509(createSelfSignedCertificate(key_.get(), twoEntrySubject(), 30)).get());
    });
    EXPECT_EQ(left.days, 30);
    EXPECT_EQ(left.seconds, 0);

    const std::string file = (dir_ / "certificate.pem").string();
    // The returned text has no final line feed, so it is added for the file.
    Utils::writeFile(file, pem + "\n");
    // The certificate is loaded as its own authority, since a self-signed one is the whole of its
    // chain.
    const auto [description, verified] =
        certtool("--verify --load-ca-certificate " + file + " --infile", file, "Chain verification output: Verified.");
    EXPECT_TRUE(verified) << description;
    EXPECT_NE(description.find(std::string("Signature algorithm: ") + GetParam().certtoolAlgorithm), std::string::npos)
        << description;
}

TEST_P(CertificateCreation, RequestHasTheSubjectAndIsSelfSignedWithTheDefaultDigest)
{
    const std::string pem = createCertificateRequest(key_.get(), twoEntrySubject());
    EXPECT_EQ(pem.rfind("-----BEGIN CERTIFICATE REQUEST-----\n", 0), 0u);
    EXPECT_NE(pem.back(), '\n');

    const BioOwner text(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    // Reading the request back with OpenSSL also proves that the text is complete PEM with the
    // right label.
    const X509ReqOwner request(PEM_read_bio_X509_REQ(text.get(), nullptr, nullptr, nullptr));
    ASSERT_NE(request, nullptr);
    const std::vector<std::string> expectedEntries{"CN=Иван Петров", "C=RU"};
    EXPECT_EQ(entries(X509_REQ_get_subject_name(request.get())), expectedEntries);
    EXPECT_EQ(X509_REQ_get_signature_nid(request.get()), GetParam().signatureNid);
    // Nothing beyond the subject and the key is asked for, so no extensions are requested either.
    EXPECT_EQ(X509_REQ_get_attr_count(request.get()), 0);

    const std::string file = (dir_ / "request.pem").string();
    Utils::writeFile(file, pem + "\n");
    // A request is signed with the key it contains, so certtool can check it without any other
    // file.
    const auto [description, verified] = certtool("--crq-info --infile", file, "Self signature: verified");
    EXPECT_TRUE(verified) << description;
    // certtool writes "Algorithm" with a capital for requests and a small letter for certificates,
    // so the two searches differ.
    EXPECT_NE(description.find(std::string("Signature Algorithm: ") + GetParam().certtoolAlgorithm), std::string::npos)
        << description;
}

INSTANTIATE_TEST_SUITE_P(Keys, CertificateCreation, ::testing::ValuesIn(kKeys),
                         [](const ::testing::TestParamInfo<KeyCase>& testCase) {
                             // The row's name becomes the end of the test's name, as in ".../Rsa",
                             // so it may hold only letters, digits and underscores and must be
                             // unique.
                             return std::string(testCase.param.name);
                         });

// Gives the message of the error thrown, or an empty string when the call succeeds, which then
// matches none of the expected messages.
std::string opensslError(const std::function<void()>& call)
{
    try {
        call();
    } catch (const OpensslError& error) {
        return error.what();
    }
    return {};
}

TEST(CertificateSubject, HoldsTheGivenFieldsInTheirOrder)
{
    const EvpPkeyOwner key = p256Key();
    // The values stand in the order of the struct's members: country, state, locality,
    // organisation, common name, street. The expected entries below come in another order, so a
    // swap of two fields would show.
    const DistinguishedName subject{"RU", "Moscow Oblast", "Korolyov", "Belmo Co.", "Анна", "Pionerskaya 4"};
    const std::vector<std::string> expected{"CN=Анна",  "C=RU",          "O=Belmo Co.",
                                            "ST=Moscow Oblast", "L=Korolyov", "street=Pionerskaya 4"};
    const X509Owner certificate = pemToX509(createSelfSignedCertificate(key.get(), subject, 1));
    EXPECT_EQ(entries(X509_get_subject_name(certificate.get())), expected);

    // The request is checked against the same list, which keeps both makers to one order of
    // entries.
    const std::string requestPem = createCertificateRequest(key.get(), subject);
    const BioOwner text(BIO_new_mem_buf(requestPem.data(), static_cast<int>(requestPem.size())));
    const X509ReqOwner request(PEM_read_bio_X509_REQ(text.get(), nullptr, nullptr, nullptr));
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(entries(X509_REQ_get_subject_name(request.get())), expected);
}

TEST(CertificateSubject, RefusesWhatOpensslRefuses)
{
    const EvpPkeyOwner key = p256Key();
    DistinguishedName noCommonName = twoEntrySubject();
    noCommonName.commonName.clear();
    DistinguishedName noCountry = twoEntrySubject();
    noCountry.country.clear();
    DistinguishedName longCountry = twoEntrySubject();
    // OpenSSL accepts exactly two characters for a country.
    longCountry.country = "RUS";
    for (const DistinguishedName& subject : {noCommonName, noCountry, longCountry}) {
        EXPECT_EQ(opensslError([&key, &subject] { createSelfSignedCertificate(key.get(), subject, 1); }),
                  "Failed while setting DN values")
            << subject.commonName << "/" << subject.country;
        // The request is refused with the same message as the certificate.
        EXPECT_EQ(opensslError([&key, &subject] { createCertificateRequest(key.get(), subject); }),
                  "Failed while setting DN values")
            << subject.commonName << "/" << subject.country;
    }
}

// Days times 86 400 leaves int above 24 855 days; the period is counted in
// 64 bits, and only dates OpenSSL cannot write are refused.
TEST(CertificatePeriod, LongPeriodsEndAsManyDaysAhead)
{
    const EvpPkeyOwner key = p256Key();
    // 24855 days are 2147472000 seconds and still fit into an int, while 24856 are 2147558400 and
    // do not. 2900000 days are about 7940 years, which stays within the year 9999.
    for (const int days : {24856, 40000, 2900000}) {
        // The lambda builds the certificate anew on each run, so the remaining time is exactly the
        // whole number of days.
        const TimeLeft left = atOneInstant([&key, days](std::time_t) {
            return timeUntilExpiry(pemToX509(createSelfSignedCertificate(key.get(), twoEntrySubject(), days)).get());
        });
        EXPECT_EQ(left.days, days);
        EXPECT_EQ(left.seconds, 0);
    }
    // 3000000 days are more than 8200 years and lead past the year 9999, the last that the four
    // digits of an ASN.1 time can hold.
    EXPECT_EQ(opensslError([&key] { createSelfSignedCertificate(key.get(), twoEntrySubject(), 3000000); }),
              "Failed while setting certificate duration");
}

} // namespace
} // namespace Kestrix
