// Certificates on the token by object id: the lookup under the id and its
// "_E" and "_S" variants, labels, reading, writing and days left.
#include <gtest/gtest.h>

#include <openssl/x509.h>

#include <optional>
#include <string>
#include <vector>

#include "TokenKeyFixture.h"
#include "token/CertificateValidity.h"
#include "token/TokenExceptions.h"

namespace Kestrix {
namespace {

using namespace TokenTest;
using TestToken::StoredObject;
using TestToken::TokenState;
using TokenTest::PrintTo;
namespace Attr = TestToken::Attr;
using namespace std::chrono_literals;

// Its hex text, 0102030405060708, is also the label expected on a certificate written under a new
// id.
const Bytes kId{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};

// What i2d gives for the certificate and for its subject name.
template <typename Object, typename Encode>
Bytes encoded(const Object* object, Encode encode)
{
    // With a null output pointer i2d allocates the buffer itself, so it must be released with
    // OPENSSL_free.
    unsigned char* der = nullptr;
    const int length = encode(object, &der);
    // A failed encoding returns a negative length; it becomes an empty result instead of a range
    // that ends before it starts.
    Bytes bytes(der, der + (length > 0 ? length : 0));
    OPENSSL_free(der);
    return bytes;
}

Bytes certificateDer(const std::string& pem)
{
    return encoded(pemToX509(pem).get(), i2d_X509);
}

Bytes subjectNameDer(const std::string& pem)
{
    // X509_get_subject_name points into the certificate. The temporary owner lives until the end
    // of the full expression, so the name is still valid while it is encoded.
    return encoded(X509_get_subject_name(pemToX509(pem).get()), i2d_X509_NAME);
}
// Body of the certificates in the label cases, whose expectations concern labels and lookup errors
// only.
const Bytes kDer{0x30, 0x00};

// One certificate to put on the token: suffix is appended to kId, so "" means the plain id.
struct StoredCertificate {
    const char* suffix;
    std::optional<std::string> label;
};

// certificateLabel for the plain id.
struct LabelCase {
    const char* name;
    std::vector<StoredCertificate> certificates;
    std::optional<std::string> label;  // none: refused with the message
    // Null where a label is expected; otherwise the text of both what() and userMessage().
    const char* message;
    // Compared only when a label is expected; the refused cases throw before giving an answer.
    bool validLabel;
};

// In PlainIdBeforeVariants the "_E" certificate is stored first, so the case passes only if the id
// decides and not the order of storage.
const LabelCase kLabelCases[] = {
    {"AsStored", {{"", "  Alice's key\t"}}, "  Alice's key\t", nullptr, true},
    {"UnderTheSVariant", {{"_S", "signing"}}, "signing", nullptr, true},
    {"PlainIdBeforeVariants", {{"_E", "variant"}, {"", "plain"}}, "plain", nullptr, true},
    {"ColonIsUnusable", {{"", "user:1"}}, "user:1", nullptr, false},
    // PKCS#11 gives a certificate without CKA_LABEL the empty label.
    {"NoLabelIsEmpty", {{"", std::nullopt}}, "", nullptr, false},
    {"None", {}, std::nullopt, "No matching certificate found on token", false},
    {"OnlyOtherIds", {{"_X", "x"}}, std::nullopt, "No matching certificate found on token", false},
    {"Two", {{"", "a"}, {"", "b"}}, std::nullopt, "Multiple certificates with the same CKA_ID found on token",
     false},
};

// TokenKeyFixture already brings in testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would add a second Test base.
class CertificateLabelTest : public TokenKeyFixture, public testing::WithParamInterface<LabelCase> {};

// A case with a label checks the text and its validity and stops there. A refused case runs three
// calls, each of which must fail with the same message; the unary plus turns the lambdas into
// function pointers of one type, so that they fit in one braced list.
TEST_P(CertificateLabelTest, LabelOfTheMatchedCertificate)
{
    const LabelCase& testCase = GetParam();
    TokenState state = Presets::vondrelQuill3();
    for (const StoredCertificate& certificate : testCase.certificates) {
        state.addObject(certificateObject(withSuffix(kId, certificate.suffix), kDer, certificate.label));
    }
    Token& token = make(state);
    if (testCase.label) {
        EXPECT_EQ(token.certificateLabel(kId), *testCase.label);
        EXPECT_EQ(token.hasValidCertificateLabel(kId), testCase.validLabel);
        return;
    }
    // Reading the certificate looks it up the same way.
    for (const auto& call : {+[](Token& t) { t.certificateLabel(kId); },
                             +[](Token& t) { t.hasValidCertificateLabel(kId); },
                             +[](Token& t) { t.certificate(kId); }}) {
        try {
            call(token);
            // Not FAIL(), which would return from the test and leave the remaining calls untried.
            ADD_FAILURE() << "a label was given";
        } catch (const BadTokenContent& error) {
            EXPECT_STREQ(error.what(), testCase.message);
            EXPECT_EQ(error.userMessage(), testCase.message);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Certificates, CertificateLabelTest, testing::ValuesIn(kLabelCases),
                         [](const testing::TestParamInfo<LabelCase>& testCase) { return testCase.param.name; });

class CertificateTest : public TokenKeyFixture {
protected:
    // Filters the stored state by class, since a preset may hold other objects too. It looks at
    // the stored attributes directly, so a mistake in writing cannot be hidden by a matching one
    // in reading.
    std::vector<StoredObject> storedCertificates()
    {
        std::vector<StoredObject> certificates;
        for (const StoredObject& object : stored().objects) {
            if (Attr::readUlong(object.attributes, CKA_CLASS) == CKO_CERTIFICATE) {
                certificates.push_back(object);
            }
        }
        return certificates;
    }

    // Certificates made from it within one test share a public key, so a replacement looks like a
    // renewal for the same key.
    const EvpPkeyOwner key_ = softwareKey(EVP_PKEY_EC);
};

// PEM text as the helpers give it: no white space at either end.
std::string trimmed(const std::string& pem)
{
    // Cuts the tail only. For text made of nothing but spaces and newlines find_last_not_of gives
    // npos, and npos + 1 wraps to 0, so the result is empty.
    return pem.substr(0, pem.find_last_not_of(" \n") + 1);
}

TEST_F(CertificateTest, WrittenUnderANewIdAndReadBack)
{
    Token& token = make(Presets::vondrelQuill3());
    const std::string pem = certificatePem(key_.get());
    token.writeCertificate(pem, kId);

    const std::vector<StoredObject> certificates = storedCertificates();
    // Fatal, because front() below needs an element.
    ASSERT_EQ(certificates.size(), 1u);
    const TestToken::AttributeValues& attributes = certificates.front().attributes;
    EXPECT_EQ(Attr::readUlong(attributes, CKA_CERTIFICATE_TYPE), CKC_X_509);
    EXPECT_EQ(Attr::readUlong(attributes, CKA_CERTIFICATE_CATEGORY), 1u);
    EXPECT_EQ(Attr::readBool(attributes, CKA_TOKEN), true);
    EXPECT_EQ(*Attr::find(attributes, CKA_ID), kId);
    // No label was given and none was there to keep, so the id in hex is used.
    EXPECT_EQ(*Attr::find(attributes, CKA_LABEL), Attr::text("0102030405060708"));
    EXPECT_EQ(*Attr::find(attributes, CKA_SUBJECT), subjectNameDer(pem));
    EXPECT_EQ(*Attr::find(attributes, CKA_VALUE), certificateDer(pem));

    // Attributes were checked in the stored state above; this goes back through the token's own
    // lookup and conversion to PEM.
    EXPECT_EQ(token.certificate(kId), trimmed(pem));
    EXPECT_EQ(token.certificateLabel(kId), "0102030405060708");
}

// The write names the plain id, but only the "_S" variant is on the token. The write has to find
// it and replace it in place, keeping id and label; a second certificate under the plain id would
// make the count 2.
TEST_F(CertificateTest, VariantIsReplacedUnderItsOwnIdWithItsLabel)
{
    TokenState state = Presets::vondrelQuill3();
    state.addObject(certificateObject(withSuffix(kId, "_S"), certificateDer(certificatePem(key_.get())), "signing"));
    Token& token = make(state);
    // The text "renewed" sets this certificate apart from the stored one, so the last check fails
    // if the old body stays.
    const std::string pem = certificatePem(key_.get(), -1h, 48h, "renewed");
    token.writeCertificate(pem, kId);

    const std::vector<StoredObject> certificates = storedCertificates();
    ASSERT_EQ(certificates.size(), 1u);
    EXPECT_EQ(*Attr::find(certificates.front().attributes, CKA_ID), withSuffix(kId, "_S"));
    EXPECT_EQ(*Attr::find(certificates.front().attributes, CKA_LABEL), Attr::text("signing"));
    EXPECT_EQ(token.certificate(kId), trimmed(pem));
}

// Reading has no way to choose between two certificates and throws, while writing clears the
// ambiguity: one certificate remains, with the label of the one stored first.
TEST_F(CertificateTest, TwoUnderOneIdCannotBeReadAndAreReplacedByOne)
{
    TokenState state = Presets::vondrelQuill3();
    state.addObject(certificateObject(kId, certificateDer(certificatePem(key_.get())), "first"));
    state.addObject(certificateObject(kId, certificateDer(certificatePem(key_.get())), "second"));
    Token& token = make(state);
    EXPECT_THROW(token.certificate(kId), BadTokenContent);
    EXPECT_THROW(token.certificateDaysLeft(kId), BadTokenContent);

    const std::string pem = certificatePem(key_.get());
    token.writeCertificate(pem, kId);
    const std::vector<StoredObject> certificates = storedCertificates();
    ASSERT_EQ(certificates.size(), 1u);
    EXPECT_EQ(*Attr::find(certificates.front().attributes, CKA_LABEL), Attr::text("first"));
    EXPECT_EQ(token.certificate(kId), trimmed(pem));
}

TEST_F(CertificateTest, WithoutBodyCannotBeRead)
{
    TokenState state = Presets::vondrelQuill3();
    TestToken::AttributeValues bodiless = certificateObject(kId, {}, "user");
    // Erased so that the attribute is absent, not merely present with an empty value.
    bodiless.erase(CKA_VALUE);
    state.addObject(bodiless);
    Token& token = make(state);
    try {
        token.certificate(kId);
        FAIL() << "a certificate was read";
    } catch (const BadTokenContent& error) {
        EXPECT_STREQ(error.what(), "No certificate body found on token");
    }
}

// A certificate outside its validity period is refused and the token keeps
// what it had.
struct OutOfPeriodCase {
    const char* name;
    // Both times are offsets from now: -48h and -1s describe a period that ended a second ago.
    std::chrono::seconds notBefore;
    std::chrono::seconds notAfter;
    const char* message;
};

const OutOfPeriodCase kOutOfPeriodCases[] = {
    {"Expired", -48h, -1s, "Current user certificate has expired"},
    {"NotYetValid", 1h, 48h, "Certificate is not yet valid"},
};

class OutOfPeriodTest : public CertificateTest, public testing::WithParamInterface<OutOfPeriodCase> {};

TEST_P(OutOfPeriodTest, IsNotWritten)
{
    const OutOfPeriodCase& testCase = GetParam();
    TokenState state = Presets::vondrelQuill3();
    state.addObject(certificateObject(kId, certificateDer(certificatePem(key_.get())), "user"));
    Token& token = make(state);
    // Taken after the token is made, so the comparison covers the refused write alone.
    const TokenState before = stored();
    try {
        token.writeCertificate(certificatePem(key_.get(), testCase.notBefore, testCase.notAfter), kId);
        FAIL() << "the certificate was written";
    } catch (const KestrixException& error) {
        EXPECT_STREQ(error.what(), testCase.message);
    }
    const TokenState after = stored();
    // Fatal, since the loop indexes both lists with one counter.
    ASSERT_EQ(after.objects.size(), before.objects.size());
    for (std::size_t index = 0; index < after.objects.size(); ++index) {
        // Deleting the certificate and storing an equal one would leave the same attributes but
        // could change the handle, so both are compared.
        EXPECT_EQ(after.objects[index].handle, before.objects[index].handle);
        EXPECT_EQ(after.objects[index].attributes, before.objects[index].attributes);
    }
}

INSTANTIATE_TEST_SUITE_P(Periods, OutOfPeriodTest, testing::ValuesIn(kOutOfPeriodCases),
                         [](const testing::TestParamInfo<OutOfPeriodCase>& testCase) { return testCase.param.name; });

// Whole days left; less than a day is 0, past the end -1.
struct DaysLeftCase {
    const char* name;
    std::chrono::seconds notAfter;
    int days;
};

// The extra hour matters: 721 hours are 30 whole days with one to spare, whereas exactly 30 days
// would drop to 29 as soon as the clock moved on. A year past the end still gives -1, not -365.
const DaysLeftCase kDaysLeftCases[] = {
    {"TenHours", 10h, 0},
    {"ThirtyDaysAndAnHour", std::chrono::hours(24 * 30 + 1), 30},
    {"OneSecondPast", -1s, -1},
    {"AYearPast", -std::chrono::hours(24 * 365), -1},
};

class DaysLeftTest : public CertificateTest, public testing::WithParamInterface<DaysLeftCase> {};

TEST_P(DaysLeftTest, CountsWholeDays)
{
    const DaysLeftCase& testCase = GetParam();
    TokenState state = Presets::vondrelQuill3();
    // The start lies 400 days back so that it precedes the end in every case, even the one that
    // ended 365 days ago.
    const std::string pem = certificatePem(key_.get(), -std::chrono::hours(24 * 400), testCase.notAfter);
    // Stored directly, because writeCertificate refuses expired certificates. The "_E" id also
    // shows that days left are found through a variant.
    state.addObject(certificateObject(withSuffix(kId, "_E"), certificateDer(pem), "user"));
    Token& token = make(state);
    EXPECT_EQ(token.certificateDaysLeft(kId), testCase.days);
}

INSTANTIATE_TEST_SUITE_P(Expiry, DaysLeftTest, testing::ValuesIn(kDaysLeftCases),
                         [](const testing::TestParamInfo<DaysLeftCase>& testCase) { return testCase.param.name; });

} // namespace
} // namespace Kestrix
