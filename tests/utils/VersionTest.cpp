// Version texts: splitting into numbers and ordering.
#include <stdexcept>

#include <gtest/gtest.h>

#include "utils/Version.h"

namespace {

using Numbers = std::vector<std::int64_t>;

struct SplitCase {
    const char* text;
    Numbers numbers;
};

class VersionSplit : public ::testing::TestWithParam<SplitCase> {};

// The text must be kept exactly as given, separators included, beside the numbers.
TEST_P(VersionSplit, GivesTheNumbers)
{
    const Utils::Version version(GetParam().text);
    EXPECT_EQ(version.numbers, GetParam().numbers);
    EXPECT_EQ(version.text, GetParam().text);
}

// An empty part in the middle is passed over, letters after a part's digits are dropped, and a
// leading space or plus sign is accepted: "1.12rc1" gives 1 and 12.
INSTANTIATE_TEST_SUITE_P(Texts, VersionSplit,
                         ::testing::Values(SplitCase{"4.7.0", {4, 7, 0}}, SplitCase{"4_7_0", {4, 7, 0}},
                                           SplitCase{"4-7-0", {4, 7, 0}}, SplitCase{"4..7", {4, 7}},
                                           SplitCase{"1.12rc1", {1, 12}}, SplitCase{"8", {8}},
                                           SplitCase{" 3.+2", {3, 2}}));

class VersionRefused : public ::testing::TestWithParam<const char*> {};

TEST_P(VersionRefused, RaisesInvalidArgument)
{
    EXPECT_THROW(Utils::Version{GetParam()}, std::invalid_argument);
}

// Unlike the gap in "4..7", an empty part at the start or end is refused, and so is a part that
// has no digits.
INSTANTIATE_TEST_SUITE_P(Texts, VersionRefused, ::testing::Values("", ".1.7", "1.7.", "1.x.2", "-"));

TEST(Version, APartTooLargeRaisesOutOfRange)
{
    // The second part has 20 digits, while the largest 64-bit signed number has 19.
    EXPECT_THROW(Utils::Version{"1.99999999999999999999"}, std::out_of_range);
}

struct OrderCase {
    const char* lower;
    const char* higher;
};

class VersionOrder : public ::testing::TestWithParam<OrderCase> {};

// Parts are compared as numbers, so 1.9 comes before 1.10 although its text would sort after it.
// The first difference decides, as in 7.3 and 8, and when one version runs out first, the shorter
// is lower: 1.7 before 1.7.0.
TEST_P(VersionOrder, ComparesBothWays)
{
    const Utils::Version lower(GetParam().lower);
    const Utils::Version higher(GetParam().higher);
    EXPECT_EQ(lower.compare(higher), -1);
    EXPECT_EQ(higher.compare(lower), 1);
    EXPECT_FALSE(lower == higher);
}

INSTANTIATE_TEST_SUITE_P(Pairs, VersionOrder,
                         ::testing::Values(OrderCase{"1.7.0", "1.7.1"}, OrderCase{"1.6.9", "1.7.0"},
                                           OrderCase{"1.9", "1.10"}, OrderCase{"1.7", "1.7.0"},
                                           OrderCase{"7.3", "8"}));

TEST(Version, EqualVersionsCompareEqual)
{
    const Utils::Version version("4.7.0");
    const Utils::Version copy = version;
    EXPECT_EQ(version.compare(copy), 0);
    EXPECT_TRUE(version == copy);
    // The texts differ but the numbers are the same, so equality must not look at the text.
    EXPECT_TRUE(Utils::Version("4_7_0") == Utils::Version("4.7.0"));
}

} // namespace
