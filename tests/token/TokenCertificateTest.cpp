// Certificates on the token by object id: the lookup under the id and its
// "_E" and "_S" variants, labels, reading, writing and days left.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "TokenKeyFixture.h"
#include "token/TokenExceptions.h"

namespace Kestrix {
namespace {

using namespace TokenTest;
using TestToken::TokenState;
using TokenTest::PrintTo;

const Bytes kId{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
const Bytes kDer{0x30, 0x00};

struct StoredCertificate {
    const char* suffix;
    std::optional<std::string> label;
};

// certificateLabel for the plain id.
struct LabelCase {
    const char* name;
    std::vector<StoredCertificate> certificates;
    std::optional<std::string> label;  // none: refused with the message
    const char* message;
    bool validLabel;
};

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

class CertificateLabelTest : public TokenKeyFixture, public testing::WithParamInterface<LabelCase> {};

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
    for (const auto& call : {+[](Token& t) { t.certificateLabel(kId); },
                             +[](Token& t) { t.hasValidCertificateLabel(kId); }}) {
        try {
            call(token);
            ADD_FAILURE() << "a label was given";
        } catch (const BadTokenContent& error) {
            EXPECT_STREQ(error.what(), testCase.message);
            EXPECT_EQ(error.userMessage(), testCase.message);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Certificates, CertificateLabelTest, testing::ValuesIn(kLabelCases),
                         [](const testing::TestParamInfo<LabelCase>& testCase) { return testCase.param.name; });

} // namespace
} // namespace Kestrix
