// The login record's JSON text: what the PAM module writes and what the
// event monitor accepts back.
#include <gtest/gtest.h>

#include <string>

#include "logininfo/LastLoginInfo.h"

namespace Kestrix {
namespace {

// Pins the login record's JSON text from both sides. Exact string comparisons fix what
// serializeLoginInfo writes, a round trip shows that parseLoginInfo restores it, and a table of
// handwritten texts marks which deviations the parser tolerates and which it refuses. The tests
// share no state and touch no files.
TEST(LoginInfoFormat, CompactObjectWithTheActionFirst)
{
    EXPECT_EQ(serializeLoginInfo({"0000000011", DisconnectAction::None}),
              R"({"disconnect_action":"none","token_id":"0000000011"})");
    EXPECT_EQ(serializeLoginInfo({"Жетон \"7\"", DisconnectAction::Lock}),
              R"({"disconnect_action":"lock","token_id":"Жетон \"7\""})");
    // An action outside the enumeration has no name.
    EXPECT_EQ(serializeLoginInfo({"x", static_cast<DisconnectAction>(9)}),
              R"({"disconnect_action":null,"token_id":"x"})");
}

TEST(LoginInfoFormat, ReadsBackWhatItWrites)
{
    // The ids are strings, so the leading zeros of "0000000011" must survive. An empty id is a
    // valid value and reads back, unlike a missing token_id, which the table below refuses.
    for (const LastLoginInfo& info : {LastLoginInfo{"0000000011", DisconnectAction::None},
                                      LastLoginInfo{"12345678-GOST", DisconnectAction::Lock},
                                      LastLoginInfo{"", DisconnectAction::Lock}}) {
        EXPECT_EQ(parseLoginInfo(serializeLoginInfo(info)), info) << info.tokenId;
    }
}

struct ParseCase {
    // Becomes the test's name suffix, so it must be unique in the table and hold only letters,
    // digits or underscores.
    const char* name;
    const char* text;
    // True rows must all decode to token "42" with Lock, since the test compares with that one
    // record; false rows must throw LastLoginInfoError.
    bool parses;
};

class LoginInfoParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(LoginInfoParse, AcceptsTheRecordAndRefusesEverythingElse)
{
    const ParseCase& parseCase = GetParam();
    if (parseCase.parses) {
        EXPECT_EQ(parseLoginInfo(parseCase.text), (LastLoginInfo{"42", DisconnectAction::Lock}));
        return;
    }
    try {
        parseLoginInfo(parseCase.text);
        // Reached only when the parser returned normally; without it a wrongly accepted text would
        // pass unnoticed.
        ADD_FAILURE() << "parsed";
    } catch (const LastLoginInfoError& e) {
        EXPECT_STREQ(e.what(), "Can't parse last login info");
        EXPECT_EQ(e.userMessage(), "");
    }
}

// The nullAction row is the text serializeLoginInfo writes for an action outside the enumeration,
// so such a record can be written but not read back.
INSTANTIATE_TEST_SUITE_P(
    Texts, LoginInfoParse,
    ::testing::Values(
        ParseCase{"otherOrder", R"({"token_id":"42","disconnect_action":"lock"})", true},
        ParseCase{"extraMember", R"({"disconnect_action":"lock","token_id":"42","seen":[1,{}]})", true},
        ParseCase{"lineComment", "// left by pam_kestrix\n{\"disconnect_action\":\"lock\",\"token_id\":\"42\"}", true},
        ParseCase{"blockComment", R"({"disconnect_action":/* on removal */"lock","token_id":"42"})", true},
        ParseCase{"capitalAction", R"({"disconnect_action":"Lock","token_id":"42"})", false},
        ParseCase{"nullAction", R"({"disconnect_action":null,"token_id":"42"})", false},
        ParseCase{"numericAction", R"({"disconnect_action":0,"token_id":"42"})", false},
        ParseCase{"missingAction", R"({"token_id":"42"})", false},
        ParseCase{"missingTokenId", R"({"disconnect_action":"lock"})", false},
        ParseCase{"numericTokenId", R"({"disconnect_action":"lock","token_id":42})", false},
        ParseCase{"empty", "", false},
        ParseCase{"array", R"([{"disconnect_action":"lock","token_id":"42"}])", false},
        ParseCase{"cutShort", R"({"disconnect_action":"lock","token_id":"4)", false},
        ParseCase{"trailingText", R"({"disconnect_action":"lock","token_id":"42"} x)", false}),
    [](const ::testing::TestParamInfo<ParseCase>& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace Kestrix
