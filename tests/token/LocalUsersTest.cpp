// The local account records as values: the list operations, the one error
// of every malformed document, and what a good document reads as.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Constants.h"
#include "core/KestrixException.h"
#include "token/LocalUsers.h"

namespace Kestrix {
namespace {

// Every malformed document must give exactly this text, whichever member is wrong.
constexpr const char* kParseError =
    "Couldn't parse the local account records on the PC. Try run kestrix-cli reconfigure";

LocalUserDesc passwordUser(const std::string& login)
{
    return LocalUserDesc{login, "0000012345", {0x0a, 0x1b}, AuthType::Passwd, "", LoginPolicy::None};
}

LocalUserDesc certificateUser(const std::string& login, LoginPolicy policy = LoginPolicy::CertOnly)
{
    return LocalUserDesc{login, "0000012345", {0x01}, AuthType::Cert, "-----BEGIN CERTIFICATE-----\n", policy};
}

// Keeps the order and any repeats, so that the tests can check the place of each record and not
// only its presence.
std::vector<std::string> loginsOf(const std::vector<LocalUserDesc>& users)
{
    std::vector<std::string> logins;
    for (const auto& user : users) {
        logins.push_back(user.login);
    }
    return logins;
}

TEST(LocalUserList, FindSetAddRemoveAndMake)
{
    std::vector<LocalUserDesc> users{passwordUser("guest"), certificateUser("alice")};

    // The search returns an optional, and an empty one never equals a record, so this checks both
    // that the login was found and what was found.
    EXPECT_EQ(findLocalUser(users, "alice"), certificateUser("alice"));
    EXPECT_FALSE(findLocalUser(users, "Alice").has_value()) << "logins compare with their case";

    // Same login: overwritten in place; a new one: appended.
    setLocalUser(users, certificateUser("guest", LoginPolicy::CertAndPass));
    setLocalUser(users, passwordUser("bob"));
    EXPECT_EQ(loginsOf(users), (std::vector<std::string>{"guest", "alice", "bob"}));
    // Setting replaces the whole record, not single members: "guest" turns from a password account
    // into a certificate one and keeps its place at the front.
    EXPECT_EQ(users[0], certificateUser("guest", LoginPolicy::CertAndPass));

    // A refused change must leave the list untouched, so a caller may go on using it after
    // catching the error.
    const auto before = users;
    try {
        addLocalUser(users, passwordUser("alice"));
        ADD_FAILURE() << "a present login was added";
    } catch (const ConfigRecordAlreadyExists& error) {
        EXPECT_STREQ(error.what(), "Record for user: \"alice\" already exists");
        EXPECT_EQ(error.userMessage(), "");
    }
    EXPECT_EQ(users, before);
    // Differs from "alice" only in case and is therefore a new login, appended at the end.
    addLocalUser(users, passwordUser("Alice"));
    EXPECT_EQ(users.back(), passwordUser("Alice"));

    // Only a record equal in every member goes.
    LocalUserDesc otherCertificate = certificateUser("alice");
    otherCertificate.cert = "another";
    const auto beforeRemoval = users;
    try {
        // The login is present, but the certificate differs, so the whole record does not match.
        // The error still names only the login.
        removeLocalUser(users, otherCertificate);
        ADD_FAILURE() << "a record differing in its certificate was removed";
    } catch (const RecordNotFoundAtConfig& error) {
        EXPECT_STREQ(error.what(), "Record not found for user: \"alice\"");
    }
    EXPECT_EQ(users, beforeRemoval);
    removeLocalUser(users, certificateUser("alice"));
    EXPECT_EQ(loginsOf(users), (std::vector<std::string>{"guest", "bob", "Alice"}));

    // Distinct logins come back unchanged and in order. The second call has two records that
    // differ in kind but share the login "bob", and the login alone decides.
    EXPECT_EQ(makeLocalUsers(users), users);
    EXPECT_THROW(makeLocalUsers({passwordUser("bob"), certificateUser("bob")}), ConfigRecordAlreadyExists);
}

// One broken document and the name under which its test appears.
struct MalformedCase {
    const char* name;
    std::string text;
};

// A good password record and a good certificate record, to break one
// member at a time.
const std::string kPasswd = R"("auth_type":"passwd","login":"guest","object_id":"0a1b","token_id":"0000012345")";
// Lacks "login_policy" and ends in a comma, so each case has to add a last member.
// "CertWithoutPolicy" adds "x":0, which keeps the JSON well formed and leaves the absent policy as
// the only defect.
const std::string kCert = R"("auth_type":"cert","cert":"PEM","login":"alice","object_id":"01","token_id":"7",)";

// Must stay below the two texts it joins, as objects in one file are initialized in the order of
// their definition. Most entries are valid JSON with a single wrong point: "TopLevelObject" hides
// a good record under a key, which a loop over an object's values would accept, and the three
// digits of "ObjectIdOdd" leave half a byte over. "PasswdWithPolicy" shows that a policy on a
// password record is refused, even the value "none".
const MalformedCase kMalformed[] = {
    {"Empty", ""},
    {"BannerAlone", kGeneratedFileBannerSlashes},
    {"NotJson", "localAuthDesc"},
    {"Truncated", "[{" + kPasswd},
    {"TrailingText", "[{" + kPasswd + "}] x"},
    {"NumberElement", "[1]"},
    {"StringAlone", R"("guest")"},
    // Only the writer's list: anything else read as no records would let a
    // token-only account fall through to the password.
    {"TopLevelNull", "// banner\nnull"},
    {"TopLevelObject", "{\"b\":{" + kPasswd + "}}"},
    {"TopLevelRecord", "{" + kPasswd + "}"},
    {"TopLevelNumber", "7"},
    {"TopLevelTrue", "true"},
    {"NoLogin", R"([{"auth_type":"passwd","object_id":"0a1b","token_id":"0000012345"}])"},
    {"NoTokenId", R"([{"auth_type":"passwd","login":"guest","object_id":"0a1b"}])"},
    {"NoObjectId", R"([{"auth_type":"passwd","login":"guest","token_id":"0000012345"}])"},
    {"NoAuthType", R"([{"login":"guest","object_id":"0a1b","token_id":"0000012345"}])"},
    {"LoginNumber", R"([{"auth_type":"passwd","login":7,"object_id":"0a1b","token_id":"0000012345"}])"},
    {"TokenIdNumber", R"([{"auth_type":"passwd","login":"guest","object_id":"0a1b","token_id":12345}])"},
    {"ObjectIdOdd", R"([{"auth_type":"passwd","login":"guest","object_id":"0a1","token_id":"0000012345"}])"},
    {"ObjectIdNotHex", R"([{"auth_type":"passwd","login":"guest","object_id":"zz","token_id":"0000012345"}])"},
    {"AuthTypeNumber", R"([{"auth_type":0,"login":"guest","object_id":"0a1b","token_id":"0000012345"}])"},
    {"AuthTypeCapitals", R"([{"auth_type":"CERT","login":"guest","object_id":"0a1b","token_id":"0000012345"}])"},
    {"AuthTypeNull", R"([{"auth_type":null,"login":"guest","object_id":"0a1b","token_id":"0000012345"}])"},
    {"CertWithoutCert", R"([{"auth_type":"cert","login":"a","login_policy":"certonly","object_id":"01","token_id":"7"}])"},
    {"CertNotText", R"([{"auth_type":"cert","cert":1,"login":"a","login_policy":"certonly","object_id":"01","token_id":"7"}])"},
    {"CertWithoutPolicy", "[{" + kCert + R"("x":0}])"},
    {"CertPolicyNone", "[{" + kCert + R"("login_policy":"none"}])"},
    {"CertPolicyCapitals", "[{" + kCert + R"("login_policy":"CERTONLY"}])"},
    {"CertPolicyNull", "[{" + kCert + R"("login_policy":null}])"},
    {"PasswdWithPolicy", "[{" + kPasswd + R"(,"login_policy":"none"}])"},
    {"RepeatedLogin", "[{" + kPasswd + "},{" + kPasswd + "}]"},
};

class MalformedLocalUsers : public testing::TestWithParam<MalformedCase> {};

// Both texts are checked for each document: the fixed message, which does not say what was wrong,
// and the empty user message. Another exception type, such as one from the JSON library, would not
// be caught here and would fail the case.
TEST_P(MalformedLocalUsers, GiveTheOneError)
{
    try {
        parseLocalUsers(GetParam().text);
        ADD_FAILURE() << "parsed";
    } catch (const LocalUsersDescError& error) {
        EXPECT_STREQ(error.what(), kParseError);
        EXPECT_EQ(error.userMessage(), "");
    }
}

// The case's name ends the test's name, so a new entry needs a unique one without spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(Documents, MalformedLocalUsers, testing::ValuesIn(kMalformed),
                         [](const testing::TestParamInfo<MalformedCase>& testCase) { return testCase.param.name; });

TEST(LocalUsersText, WhatAGoodDocumentReadsAs)
{
    // Standard JSON has no comments, so the banner in front is readable only because the parser is
    // told to skip them. An empty list is a good document, unlike an empty text.
    EXPECT_TRUE(parseLocalUsers(kGeneratedFileBannerSlashes + "[]").empty());

    // Upper-case hex reads; other members and a password record's
    // certificate are passed over; comments anywhere are skipped.
    const auto users = parseLocalUsers(
        R"([/* first */ {"auth_type":"passwd","cert":"ignored","login":"guest","object_id":"0A1b","token_id":"0000012345","x":[1]}])");
    ASSERT_EQ(users.size(), 1u);
    // "0A1b" gives the bytes 0x0a and 0x1b, and the "cert" of the password record is dropped:
    // passwordUser() has an empty certificate, and the comparison covers that member.
    EXPECT_EQ(users[0], passwordUser("guest"));
    // What reading passed over is gone for good: neither "cert" nor "x" is written back. The text
    // comes without the banner, which a caller has to put in front.
    EXPECT_EQ(serializeLocalUsers(users),
              R"([{"auth_type":"passwd","login":"guest","object_id":"0a1b","token_id":"0000012345"}])");

}

TEST(LocalUsersText, ReadsBackWhatItWrites)
{
    // A password record whose certificate and policy are still filled in, as after a change of the
    // login method. Both must be left out of the text, because a policy on a password record would
    // make the whole document unreadable.
    LocalUserDesc passwordWithLeftovers = passwordUser("guest");
    passwordWithLeftovers.cert = "not written";
    passwordWithLeftovers.loginPolicy = LoginPolicy::CertOnly;
    const std::vector<LocalUserDesc> users{certificateUser("alice", LoginPolicy::CertAndPass), passwordWithLeftovers,
                                           certificateUser("гость", LoginPolicy::CertOnly)};

    // Goes through the same form as the file, banner first and then the JSON. The first and last
    // records must come back equal in every member, the login outside ASCII included.
    const auto read = parseLocalUsers(kGeneratedFileBannerSlashes + serializeLocalUsers(users));
    // A password record keeps neither certificate nor policy.
    EXPECT_EQ(read, (std::vector<LocalUserDesc>{users[0], passwordUser("guest"), users[2]}));

    // Policy None on a certificate record is written, and then unreadable.
    EXPECT_THROW(parseLocalUsers(serializeLocalUsers({certificateUser("alice", LoginPolicy::None)})),
                 LocalUsersDescError);
    // Text that is not UTF-8 cannot be written.
    EXPECT_THROW(serializeLocalUsers({passwordUser("\xff")}), nlohmann::json::type_error);
}

} // namespace
} // namespace Kestrix
