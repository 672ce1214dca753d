// The text a record puts into the log: control characters made visible,
// everything else unchanged.
#include <gtest/gtest.h>

#include <string>

#include "utils/PrintableText.h"

namespace {

struct TextCase {
    const char* name;
    std::string record;
    std::string text;
};

class RecordText : public ::testing::TestWithParam<TextCase> {};

TEST_P(RecordText, EscapesControlCharactersOnly)
{
    EXPECT_EQ(Utils::printableText(GetParam().record), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Records, RecordText,
    ::testing::Values(
        TextCase{"PlainText", "user logged in", "user logged in"},
        TextCase{"C0AndDeleteButNotTab", std::string("a\0b\n\r\x1b[2J\t\x7f", 11), "a\\x00b\\x0a\\x0d\\x1b[2J\t\\x7f"},
        // 'П' is D0 9F and 'р' D1 80: their second bytes are in the C1 range.
        TextCase{"CyrillicUnchanged", "Пользователь вошёл", "Пользователь вошёл"},
        TextCase{"C1InUtf8", "\xc2\x80 \xc2\x85 \xc2\x9b" "2J \xc2\x9f", "\\xc2\\x80 \\xc2\\x85 \\xc2\\x9b2J \\xc2\\x9f"},
        TextCase{"C2OutsideTheC1RangeUnchanged", "\xc2\xa0\xc2\x7f\xc2\xa9", "\xc2\xa0\xc2\\x7f\xc2\xa9"},
        TextCase{"C1AfterALoneLeadByte", "\xc2\xc2\x9b", "\xc2\\xc2\\x9b"},
        TextCase{"LoneLeadByteAtTheEnd", "end\xc2", "end\xc2"}),
    [](const auto& testCase) { return testCase.param.name; });

// Long records are scanned in blocks: a byte to escape is found wherever it
// lies, across a block's edge too, and a C1 character split over two blocks
// still counts as one.
TEST(RecordTextBlocks, FindsEveryEscapeAtAnyPositionOfALongRecord)
{
    struct Special {
        std::string bytes;
        std::string text;
    };
    const Special specials[] = {
        {std::string(1, '\0'), "\\x00"}, {"\n", "\\x0a"},       {"\x1f", "\\x1f"},
        {"\x7f", "\\x7f"},             {"\xc2\x9b", "\\xc2\\x9b"}, {"\t", "\t"},
        {"\xc2\xa0", "\xc2\xa0"},        {"\xd0\x9f", "\xd0\x9f"},
    };
    const std::string filler(40, 'a');
    for (const Special& special : specials) {
        for (std::size_t at = 0; at <= filler.size(); ++at) {
            const std::string record = filler.substr(0, at) + special.bytes + filler.substr(at);
            EXPECT_EQ(Utils::printableText(record), filler.substr(0, at) + special.text + filler.substr(at))
                << "at " << at << " of " << special.text;
        }
    }
}

} // namespace
