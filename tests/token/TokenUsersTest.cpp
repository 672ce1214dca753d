// The users description as values: which records match, the list
// operations, the JSON text byte for byte, and the reader's errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <libintl.h>

#include <string>
#include <vector>

#include "RussianLocale.h"
#include "core/KestrixException.h"
#include "token/TokenExceptions.h"
#include "token/TokenUsers.h"
#include "token/Translation.h"

namespace Kestrix {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

// Records are built in memory and passed through the list functions and the JSON writer and
// reader, with no token involved. Sameness has two meanings here: a match ignores case for domain
// accounts, while removal also wants the login byte for byte and the same disconnect action.
// Because of that, results are compared field by field with expectSameRecords and not with the
// functions under test. The reader's failures sit in a table that feeds one parameterised test,
// which expects each of them as a TokenUsersDescParseError with a fixed prefix before the reason.
TokenUserDesc domainUser(const std::string& login, const std::string& domain,
                         DisconnectAction action = DisconnectAction::Lock)
{
    return TokenUserDesc{login, Domain{domain}, AuthType::Cert, action, {0x01, 0xa2}};
}

// Auth type, disconnect action and object id all differ from those of domainUser, so returning the
// wrong one of two records shows in several fields even when login and owner text agree.
TokenUserDesc localUser(const std::string& login, const std::string& hostId = "HOST-1")
{
    return TokenUserDesc{login, HostId{hostId}, AuthType::Passwd, DisconnectAction::None, {0x0b}};
}

// Field by field, owner kind and text included, byte for byte.
void expectSameRecords(const std::vector<TokenUserDesc>& actual, const std::vector<TokenUserDesc>& expected)
{
    // The size is an ASSERT because expected[i] is indexed below. It leaves only this helper, so
    // the calling test goes on after the failure.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(actual[i].login, expected[i].login);
        // This check doesn't stop the loop. If the kinds differ, the std::get below throws
        // std::bad_variant_access, which ends the test.
        EXPECT_EQ(actual[i].owner.index(), expected[i].owner.index());
        if (const auto* domain = std::get_if<Domain>(&actual[i].owner)) {
            EXPECT_EQ(domain->name, std::get<Domain>(expected[i].owner).name);
        } else {
            EXPECT_EQ(std::get<HostId>(actual[i].owner).id, std::get<HostId>(expected[i].owner).id);
        }
        EXPECT_EQ(actual[i].authType, expected[i].authType);
        EXPECT_EQ(actual[i].disconnectAction, expected[i].disconnectAction);
        EXPECT_EQ(actual[i].objectId, expected[i].objectId);
    }
}

TEST(TokenUserList, DomainsMatchIgnoringCaseHostIdsDoNot)
{
    EXPECT_TRUE(domainUser("Alice", "CORP").matches("alice", Domain{"corp"}));
    // The whole domain name has to be equal: "corp" doesn't match as the start of "corp.example".
    EXPECT_FALSE(domainUser("alice", "corp").matches("alice", Domain{"corp.example"}));
    // For a local account both parts keep their case, the login here and the host id in the next
    // line.
    EXPECT_FALSE(localUser("alice").matches("Alice", HostId{"HOST-1"}));
    EXPECT_FALSE(localUser("alice").matches("alice", HostId{"host-1"}));
    // Never across owner kinds, whatever the texts.
    EXPECT_FALSE(domainUser("alice", "HOST-1").matches("alice", HostId{"HOST-1"}));
    EXPECT_FALSE(localUser("alice").matches("alice", Domain{"HOST-1"}));

    // Both records have the login "alice" and the owner text "HOST-1", so only the owner kind can
    // tell them apart. The lookups below must give users[0] for a Domain and users[1] for a
    // HostId.
    const std::vector<TokenUserDesc> users{domainUser("alice", "HOST-1"), localUser("alice")};
    expectSameRecords({*findTokenUser(users, "ALICE", Domain{"host-1"})}, {users[0]});
    expectSameRecords({*findTokenUser(users, "alice", HostId{"HOST-1"})}, {users[1]});
    // No match gives an empty optional and not an exception. The domain record can't step in
    // either, although its login would match ignoring case.
    EXPECT_FALSE(findTokenUser(users, "Alice", HostId{"HOST-1"}).has_value());
}

TEST(TokenUserList, SetAddRemoveAndMake)
{
    std::vector<TokenUserDesc> users{domainUser("Alice", "CORP"), localUser("bob")};

    try {
        addTokenUser(users, domainUser("alice", "corp"));
        ADD_FAILURE() << "a matching record was added";
    } catch (const ConfigRecordAlreadyExists& error) {
        // The message names the login of the record offered, "alice", and not the stored "Alice".
        EXPECT_STREQ(error.what(), "Record for user: \"alice\" already exists");
    }
    // A refused add leaves the list as it was.
    ASSERT_EQ(users.size(), 2u);
    // Local logins with their case are different accounts.
    addTokenUser(users, localUser("Bob"));

    // setTokenUser replaces a match where it stands and appends when there is none. So "Alice" of
    // "CORP" at index 0 becomes "alice" of "corp", spelling included, and carol goes to the end.
    setTokenUser(users, domainUser("alice", "corp", DisconnectAction::None));
    setTokenUser(users, localUser("carol"));
    expectSameRecords(users, {domainUser("alice", "corp", DisconnectAction::None), localUser("bob"), localUser("Bob"),
                              localUser("carol")});

    try {
        // The stored record now has DisconnectAction::None, so asking for Lock finds nothing even
        // though login and domain are the same.
        removeTokenUser(users, domainUser("alice", "corp", DisconnectAction::Lock));
        ADD_FAILURE() << "a record differing in its disconnect action was removed";
    } catch (const RecordNotFoundAtConfig& error) {
        EXPECT_STREQ(error.what(), "Record not found for user: \"alice\"");
    }
    EXPECT_EQ(users.size(), 4u);
    EXPECT_THROW(removeTokenUser(users, domainUser("ALICE", "corp", DisconnectAction::None)), RecordNotFoundAtConfig)
        << "the login is compared byte for byte";
    // The stored domain is "corp", yet "CORP" removes it: removal ignores case in the domain name
    // but not in the login.
    removeTokenUser(users, domainUser("alice", "CORP", DisconnectAction::None));
    // Only "Bob" may go, and "bob" must stay in its place.
    removeTokenUser(users, localUser("Bob"));
    expectSameRecords(users, {localUser("bob"), localUser("carol")});

    // A list without duplicates comes back unchanged and in order. Two records that match, here
    // differing only in case, are refused with the same exception as in addTokenUser.
    expectSameRecords(makeTokenUsers(users), users);
    EXPECT_THROW(makeTokenUsers({domainUser("Alice", "CORP"), domainUser("alice", "corp")}),
                 ConfigRecordAlreadyExists);
}

TEST(TokenUsersText, WrittenByteForByte)
{
    EXPECT_EQ(serializeTokenUsers({}), "[]");
    // The byte is written 0xA2 here, but the hex text is lower case.
    EXPECT_EQ(serializeTokenUsers({TokenUserDesc{"alice", HostId{"HOST-1"}, AuthType::Cert, DisconnectAction::Lock,
                                                 {0x01, 0xA2}}}),
              R"([{"auth_type":"cert","disconnect_action":"lock","host_id":"HOST-1","login":"alice","object_id":"01a2"}])");
    EXPECT_EQ(serializeTokenUsers({TokenUserDesc{"алиса", Domain{"Корп.example"}, AuthType::Passwd,
                                                 DisconnectAction::None, {}},
                                   TokenUserDesc{"bob", Domain{"corp"}, AuthType::Invalid, DisconnectAction::Invalid,
                                                 {0xff}}}),
              R"([{"auth_type":"passwd","disconnect_action":"none","domain":"Корп.example","login":"алиса","object_id":""},)"
              R"({"auth_type":null,"disconnect_action":null,"domain":"corp","login":"bob","object_id":"ff"}])");
    // A lone UTF-8 lead byte makes the writer throw; it isn't replaced or dropped.
    EXPECT_THROW(serializeTokenUsers({localUser("\xc3")}), nlohmann::json::type_error);
}

TEST(TokenUsersText, WhatAGoodTextReadsAs)
{
    EXPECT_TRUE(parseTokenUsers("[]").empty());
    // A bare null reads as no records, although the writer gives "[]" for an empty list.
    EXPECT_TRUE(parseTokenUsers("null").empty());

    // Shows what the reader tolerates: a leading comment, the unknown key "x", upper-case hex
    // digits, and a null disconnect action. The first record has both owners, and the domain wins
    // over the host id. "LOCK" isn't an error but reads as Invalid, because the action names are
    // case-sensitive.
    const auto users = parseTokenUsers(R"(// written by hand
        [{"auth_type":"cert","disconnect_action":"LOCK","domain":"corp","host_id":"HOST-1","login":"alice","object_id":"0A1b","x":1},
         {"auth_type":"passwd","disconnect_action":null,"host_id":"HOST-1","login":"alice","object_id":""}])");
    expectSameRecords(users, {TokenUserDesc{"alice", Domain{"corp"}, AuthType::Cert, DisconnectAction::Invalid,
                                            {0x0a, 0x1b}},
                              TokenUserDesc{"alice", HostId{"HOST-1"}, AuthType::Passwd, DisconnectAction::Invalid, {}}});
    // Reading and writing back doesn't restore the original text: "LOCK" becomes null, "0A1b"
    // becomes "0a1b", and the host id beside a domain is lost along with "x" and the comment.
    EXPECT_EQ(serializeTokenUsers(users),
              R"([{"auth_type":"cert","disconnect_action":null,"domain":"corp","login":"alice","object_id":"0a1b"},)"
              R"({"auth_type":"passwd","disconnect_action":null,"host_id":"HOST-1","login":"alice","object_id":""}])");

    // An object of records gives its values in key order.
    const auto byKey = parseTokenUsers(
        R"({"z":{"auth_type":"passwd","disconnect_action":"none","host_id":"H","login":"a","object_id":"01"},
            "a":{"auth_type":"cert","disconnect_action":"lock","domain":"d","login":"b","object_id":"02"}})");
    // The text has "z" first, but the JSON library sorts an object's members by key, so the record
    // under "a" leads.
    expectSameRecords(byKey, {TokenUserDesc{"b", Domain{"d"}, AuthType::Cert, DisconnectAction::Lock, {0x02}},
                              TokenUserDesc{"a", HostId{"H"}, AuthType::Passwd, DisconnectAction::None, {0x01}}});
}

TEST(TokenUsersText, DisconnectActionsFromAndToJson)
{
    EXPECT_EQ(disconnectActionFromJson("lock"), DisconnectAction::Lock);
    EXPECT_EQ(disconnectActionFromJson("none"), DisconnectAction::None);
    // Whatever isn't exactly "lock" or "none" gives Invalid without throwing, other JSON types
    // included. An auth type is stricter: an unknown one fails the whole text, as the table below
    // shows.
    for (const nlohmann::json& other : {nlohmann::json("Lock"), nlohmann::json(nullptr), nlohmann::json(0),
                                        nlohmann::json::array({"lock"})}) {
        EXPECT_EQ(disconnectActionFromJson(other), DisconnectAction::Invalid) << other.dump();
    }
    EXPECT_EQ(disconnectActionToJson(DisconnectAction::Lock), "lock");
    EXPECT_EQ(disconnectActionToJson(DisconnectAction::None), "none");
    EXPECT_TRUE(disconnectActionToJson(DisconnectAction::Invalid).is_null());
    // A value outside the enumerators is written as null, just like Invalid.
    EXPECT_TRUE(disconnectActionToJson(static_cast<DisconnectAction>(7)).is_null());
}

struct UnreadableCase {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits and underscores.
    const char* name;
    std::string text;
    // What follows "Couldn't parse the account records on the token: ".
    std::string reason;
    // Only the start of the JSON library's own texts is pinned.
    bool reasonIsPrefix;
};

// DomainNumber also carries a host id, which shows that a domain of the wrong type isn't passed
// over in favour of it. In SameAccountTwice the records differ in case and auth type but still
// match, and the error names the second login, "alice". The two object id rows have an empty
// reason marked as a prefix, so they accept any reason that isn't empty.
const UnreadableCase kUnreadable[] = {
    {"Empty", "", "[json.exception.parse_error.101]", true},
    {"Truncated", R"([{"login":"alice")", "[json.exception.parse_error.101]", true},
    {"NotAnObject", R"(["alice"])", "[json.exception.type_error.304]", true},
    {"NumberAlone", "7", "[json.exception.type_error.304]", true},
    {"NoLogin", R"([{"auth_type":"cert","disconnect_action":"lock","domain":"d","object_id":"01"}])",
     "[json.exception.out_of_range.403] key 'login' not found", false},
    {"LoginNumber", R"([{"auth_type":"cert","disconnect_action":"lock","domain":"d","login":1,"object_id":"01"}])",
     "[json.exception.type_error.302] type must be string, but is number", false},
    {"NoOwner", R"([{"auth_type":"cert","disconnect_action":"lock","login":"alice","object_id":"01"}])",
     "Unknown user type (domain or local) for: alice", false},
    {"DomainNumber", R"([{"auth_type":"cert","disconnect_action":"lock","domain":1,"host_id":"H","login":"a","object_id":"01"}])",
     "[json.exception.type_error.302] type must be string, but is number", false},
    {"AuthTypePin", R"([{"auth_type":"pin","disconnect_action":"lock","domain":"d","login":"a","object_id":"01"}])",
     "Bad auth type provided: pin", false},
    {"AuthTypeNumber", R"([{"auth_type":0,"disconnect_action":"lock","domain":"d","login":"a","object_id":"01"}])",
     "Bad auth type provided: 0", false},
    {"NoAuthType", R"([{"disconnect_action":"lock","domain":"d","login":"a","object_id":"01"}])",
     "[json.exception.out_of_range.403] key 'auth_type' not found", false},
    {"NoDisconnectAction", R"([{"auth_type":"cert","domain":"d","login":"a","object_id":"01"}])",
     "[json.exception.out_of_range.403] key 'disconnect_action' not found", false},
    {"NoObjectId", R"([{"auth_type":"cert","disconnect_action":"lock","domain":"d","login":"a"}])",
     "[json.exception.out_of_range.403] key 'object_id' not found", false},
    {"ObjectIdOdd", R"([{"auth_type":"cert","disconnect_action":"lock","domain":"d","login":"a","object_id":"abc"}])",
     "", true},
    {"ObjectIdNotHex", R"([{"auth_type":"cert","disconnect_action":"lock","domain":"d","login":"a","object_id":"zz"}])",
     "", true},
    {"SameAccountTwice",
     R"([{"auth_type":"cert","disconnect_action":"lock","domain":"CORP","login":"Alice","object_id":"01"},
         {"auth_type":"passwd","disconnect_action":"none","domain":"corp","login":"alice","object_id":"02"}])",
     "Record for user: \"alice\" already exists", false},
};

class UnreadableTokenUsers : public testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableTokenUsers, GiveTheParseErrorWithItsReason)
{
    const UnreadableCase& testCase = GetParam();
    const std::string prefix = "Couldn't parse the account records on the token: ";
    try {
        parseTokenUsers(testCase.text);
        ADD_FAILURE() << "parsed";
    } catch (const TokenUsersDescParseError& error) {
        // For every row the text must start with the fixed prefix and the row's reason; rows whose
        // reason is complete are then compared whole.
        EXPECT_THAT(error.what(), StartsWith(prefix + testCase.reason));
        if (!testCase.reasonIsPrefix) {
            EXPECT_EQ(error.what(), prefix + testCase.reason);
        }
        // Some reason must follow the prefix. For the rows with an empty expected reason, this is
        // the only check on it.
        EXPECT_GT(std::string(error.what()).size(), prefix.size());
        // The user's text stops before the colon, so the technical reason appears only in what().
        EXPECT_EQ(error.userMessage(), "Couldn't parse the account records on the token");
        // Code that catches ConfigurationError must receive this error as well. The cast is on a
        // pointer, so a wrong base gives null and a plain test failure.
        EXPECT_NE(dynamic_cast<const ConfigurationError*>(&error), nullptr);
    }
}

// The row's name replaces the default index in the test name, so a failure says which text was
// misread.
INSTANTIATE_TEST_SUITE_P(Texts, UnreadableTokenUsers, testing::ValuesIn(kUnreadable),
                         [](const testing::TestParamInfo<UnreadableCase>& testCase) { return testCase.param.name; });

TEST(TokenUsersText, TheParseErrorsUserTextIsTranslated)
{
    // Without this, gettext would look in its default directory and give back the English text
    // when it finds no catalogue there.
    bindtextdomain(kTextDomain, KESTRIX_TEST_CATALOGUES);
    const RussianLocale russian;
    // Stops here when the Russian locale can't be used, so that a missing locale isn't reported as
    // a wrong translation.
    ASSERT_TRUE(russian.available());
    try {
        parseTokenUsers("[1]");
        ADD_FAILURE() << "parsed";
    } catch (const TokenUsersDescParseError& error) {
        // what() stays English under the Russian locale; only userMessage is translated.
        EXPECT_THAT(error.what(), StartsWith("Couldn't parse the account records on the token: "));
        EXPECT_EQ(error.userMessage(), "Не удалось прочитать учётные записи на токене");
    }
}

} // namespace
} // namespace Kestrix
