// The report words for how an account logs on.
#include <gtest/gtest.h>

#include "token/AuthTypeDescription.h"

namespace Kestrix {
namespace {

TEST(AuthTypeDescription, NamesTheTwoKindsAndNothingElse)
{
    const struct {
        AuthType type;
        const char* text;
    } cases[] = {
        {AuthType::Cert, "certificate"},
        {AuthType::Passwd, "strong password"},
        {AuthType::Invalid, "bad (unknown)"},
        {static_cast<AuthType>(7), "bad (unknown)"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(authTypeDescription(testCase.type), testCase.text) << static_cast<int>(testCase.type);
    }
}

} // namespace
} // namespace Kestrix
