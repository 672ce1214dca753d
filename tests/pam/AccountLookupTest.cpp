// The account lookup in the probe module under pam_wrapper, on the host's
// real record files and the test token module in the vendor library
// directory: the authentication's lookup runs afresh, the account
// management's reuses what the authentication found or the failure it met.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <tuple>
#include <optional>
#include <string>
#include <vector>

#include "pkcs11/Cryptoki.h"

#include "PamServices.h"
#include "PamTransaction.h"
#include "Shell.h"
#include "TempDir.h"
#include "core/Constants.h"
#include "core/GlobalConfig.h"
#include "testtoken/control/ModuleDirectory.h"
#include "testtoken/control/ModuleInstall.h"
#include "testtoken/control/Presets.h"
#include "token/LocalUsers.h"
#include "token/TokenUsers.h"

namespace {

namespace fs = std::filesystem;
using Kestrix::AuthType;
using Kestrix::DisconnectAction;
using Kestrix::LocalUserDesc;
using Kestrix::LoginPolicy;
using Kestrix::TokenUserDesc;

// Runs a probe PAM module through authentication and then account management, and compares the
// lookup results it leaves in the PAM environment. Each row of the table gives the host's records,
// the contents of up to two test tokens, the answers to prompts and the expected texts. The
// fixture writes the host id into the configuration and builds the token module; the test then
// saves the host's records, authenticates, takes the records away and runs the account step, which
// must repeat the first result. The PAM services are written once and shared by all cases.
constexpr const char* kHostId = "5f1c0a7e-host";
// Host and token records both carry this id unless a case overrides it, so they agree by default.
const std::vector<std::uint8_t> kObjectId{0x0a, 0x0b};
// The two tokens' identifiers as the maker writes them.
constexpr const char* kFirstId = "0000000011";
// The tokens are made with the hexadecimal serials 0000000B and 0000000C; the identifier is the
// decimal value padded to ten digits, so 0x0C becomes 0000000012.
constexpr const char* kSecondId = "0000000012";
constexpr const char* kBroken = "{\"not\": json";

const std::string kProbe = KESTRIX_PROBE_MODULE;

// The flag keeps the services from being added twice if the suite's set-up runs again in the same
// process, as with repeated test runs.
void writeServices()
{
    static bool written = false;
    if (written) {
        return;
    }
    written = true;
    // Both services get the same stack, so a difference between them in the results can come only
    // from the service name. The auth line does a fresh lookup, the account line asks for the
    // earlier result.
    const std::string stack = "auth required " + kProbe + " lookup token-required\n" + "account required " + kProbe +
                              " lookup-reuse token-required\n";
    // "fly-dm" is a greeter, "login" is not.
    PamServices::services().add("login", stack);
    PamServices::services().add("fly-dm", stack);
}

TokenUserDesc domainRecord(const std::string& login, const std::string& domain)
{
    return {login, Kestrix::Domain{domain}, AuthType::Cert, DisconnectAction::Lock, kObjectId};
}

// The host id, in place of a domain, marks the record as local. It equals the one SetUp() saves,
// so the record counts as belonging to this host.
TokenUserDesc localRecord(const std::string& login, AuthType type, std::vector<std::uint8_t> objectId = kObjectId)
{
    return {login, Kestrix::HostId{kHostId}, type, DisconnectAction::None, std::move(objectId)};
}

// Always tied to the first token's id. Only a certificate record carries certificate text; a
// password record leaves it empty.
LocalUserDesc hostRecord(const std::string& login, AuthType type, LoginPolicy policy)
{
    return {login, kFirstId, kObjectId, type, type == AuthType::Cert ? "-----BEGIN CERTIFICATE-----" : "", policy};
}

// What one token holds: a users description, or a text that is none.
struct TokenContent {
    std::vector<TokenUserDesc> users;
    // Takes precedence over users when set. With neither, the token gets no description object at
    // all.
    std::optional<std::string> brokenText;
};

// One row of the table. An empty optional for a token means an empty reader, which differs from a
// token that is present but holds no records.
struct LookupCase {
    std::string name;
    // Decides what happens when two tokens match: "login" fails with the duplicate error, while
    // the greeter "fly-dm" asks for a token id.
    std::string service;
    std::string user;
    std::vector<LocalUserDesc> hostRecords;
    // The first and second token; nullopt leaves the slot empty.
    std::optional<TokenContent> first;
    std::optional<TokenContent> second;
    // Replies to the prompts, in order. The id must be given in full: "0000000012" picks the
    // second token, whereas "11" matches none, although the first token's id is 0000000011.
    std::vector<std::optional<std::string>> answers;
    // Either "<token id> <user> local" or "... domain", or a text starting with "error", which the
    // test also uses to choose its second phase.
    std::string found;
    // In these cases "yes" goes with a local user whose host record is CertOnly or of the password
    // type, even when the lookup itself fails. Domain names give "no", also beside a CertOnly host
    // record of the same name.
    std::string tokenRequired;
    std::vector<std::string> tokenIdPrompts;
};

class AccountLookup : public ::testing::TestWithParam<LookupCase> {
protected:
    static void SetUpTestSuite() { writeServices(); }

    void SetUp() override
    {
        KESTRIX_REQUIRE_SANDBOX();
        fs::remove_all("/run/kestrix");
        Kestrix::GlobalConfig config;
        // Must be saved before the lookup: a local token record with another host id, such as
        // "other-host", is not accepted.
        config.hostId = kHostId;
        config.save();
    }

    TestToken::ModuleDirectory tokens(const std::optional<TokenContent>& first, const std::optional<TokenContent>& second)
    {
        TestToken::LibraryConfig library = TestToken::Presets::belmoLibrary();
        // A second reader, so that two tokens can be present at once.
        library.slots.push_back({1, "Test reader 1"});
        auto directory = TestToken::ModuleDirectory::create(state_.path(), library);
        // Advances only for a token that exists, so the occupied slots are numbered from 0 without
        // gaps; the removal loop in the test relies on this.
        int slot = 0;
        // The tuples hold pointers to the optionals, hence the double dereference below.
        for (const auto& [name, serial, content] : {std::tuple{"first", "0000000B", &first},
                                                   std::tuple{"second", "0000000C", &second}}) {
            if (*content) {
                directory.addToken(name, withUsers(TestToken::Presets::vondrelQuill3(serial), **content));
                directory.insert(slot++, name);
            }
        }
        TestToken::installModule(fs::path(Kestrix::kPkcs11LibraryDir) / "libvondrel.so", directory.root());
        return directory;
    }

private:
    static TestToken::TokenState withUsers(TestToken::TokenState token, const TokenContent& content)
    {
        const std::string text = content.brokenText ? *content.brokenText : Kestrix::serializeTokenUsers(content.users);
        // An empty users list adds no object, but a broken text is written as it is, so that the
        // parser meets it.
        if (content.brokenText || !content.users.empty()) {
            // CKA_PRIVATE is false: PKCS #11 lets such an object be read without logging in with a
            // PIN.
            token.addObject({{CKA_CLASS, TestToken::Attr::ulong(CKO_DATA)},
                             {CKA_TOKEN, TestToken::Attr::boolean(true)},
                             {CKA_PRIVATE, TestToken::Attr::boolean(false)},
                             {CKA_LABEL, TestToken::Attr::text("publicAuthDesc")},
                             {CKA_APPLICATION, TestToken::Attr::text("kestrix")},
                             {CKA_VALUE, TestToken::Attr::text(text)}});
        }
        return token;
    }

    // Holds the simulated tokens' files and lives as long as the fixture, so they remain in place
    // through both PAM steps.
    KestrixTest::TempDir state_;
};

TEST_P(AccountLookup, FindsTheAccountOrFailsAndTheLaterLookupReusesIt)
{
    const LookupCase& testCase = GetParam();
    Kestrix::saveLocalUsers(testCase.hostRecords);
    auto directory = tokens(testCase.first, testCase.second);

    Conversation conversation(testCase.answers);
    PamTransaction transaction(testCase.service, testCase.user, conversation);
    // Success is expected for the failing cases too: the probe reports a failed lookup through the
    // environment, not through its return code.
    ASSERT_EQ(transaction.authenticate(), PAM_SUCCESS);
    EXPECT_EQ(transaction.env("PROBE_LOOKUP"), testCase.found);
    EXPECT_EQ(transaction.env("PROBE_TOKEN_REQUIRED"), testCase.tokenRequired);

    // The account management meets what the authentication met without
    // looking again: with the host's records gone, and after a failure the
    // tokens too, it answers the same and asks nothing.
    Kestrix::saveLocalUsers({});
    // Tokens are pulled only after a failure. A reused success is already shown by the missing
    // host records: a fresh lookup for a local user would now end in "Can't find record on host".
    if (testCase.found.rfind("error", 0) == 0) {
        for (int slot = 0; slot < (testCase.first ? 1 : 0) + (testCase.second ? 1 : 0); ++slot) {
            directory.remove(slot);
        }
    }
    ASSERT_EQ(transaction.acctMgmt(), PAM_SUCCESS);
    EXPECT_EQ(transaction.env("PROBE_LOOKUP_REUSE"), testCase.found);
    // Checked after both steps, so a second prompt from the account step would show up as an extra
    // entry.
    EXPECT_EQ(conversation.echoedPrompts, testCase.tokenIdPrompts);
}

const TokenContent kBrokenToken{{}, kBroken};
const TokenContent kAliceInCorp{{domainRecord("alice", "corp.example")}, std::nullopt};

INSTANTIATE_TEST_SUITE_P(
    Cases, AccountLookup,
    ::testing::Values(
        LookupCase{"NoHostRecord", "login", "kxlocal", {}, TokenContent{{localRecord("kxlocal", AuthType::Cert)}, {}},
                   std::nullopt, {}, "error: Can't find record on host to auth user via smart-card", "no", {}},
        LookupCase{"LocalCertOnlyWithoutItsToken", "login", "kxlocal",
                   {hostRecord("kxlocal", AuthType::Cert, LoginPolicy::CertOnly)}, std::nullopt, std::nullopt, {},
                   "error: No tokens found", "yes", {}},
        LookupCase{"LocalCertAndPass", "login", "kxlocal",
                   {hostRecord("kxlocal", AuthType::Cert, LoginPolicy::CertAndPass)},
                   TokenContent{{localRecord("kxlocal", AuthType::Cert)}, {}}, std::nullopt, {},
                   "0000000011 kxlocal local", "no", {}},
        LookupCase{"LocalStrongPassword", "login", "kxlocal",
                   {hostRecord("kxlocal", AuthType::Passwd, LoginPolicy::None)},
                   TokenContent{{localRecord("kxlocal", AuthType::Passwd)}, {}}, std::nullopt, {},
                   "0000000011 kxlocal local", "yes", {}},
        LookupCase{"LocalRecordOfAnotherHost", "login", "kxlocal",
                   {hostRecord("kxlocal", AuthType::Cert, LoginPolicy::CertOnly)},
                   TokenContent{{{"kxlocal", Kestrix::HostId{"other-host"}, AuthType::Cert, DisconnectAction::None,
                                  kObjectId}},
                                {}},
                   std::nullopt, {}, "error: Can't find record on token to auth user via smart-card", "yes", {}},
        LookupCase{"AuthTypesDisagree", "login", "kxlocal",
                   {hostRecord("kxlocal", AuthType::Cert, LoginPolicy::CertAndPass)},
                   TokenContent{{localRecord("kxlocal", AuthType::Passwd)}, {}}, std::nullopt, {},
                   "error: Auth type on token and in local config mismatch", "no", {}},
        LookupCase{"ObjectIdsDisagree", "login", "kxlocal",
                   {hostRecord("kxlocal", AuthType::Cert, LoginPolicy::CertAndPass)},
                   TokenContent{{localRecord("kxlocal", AuthType::Cert, {0x0a, 0x0b, 0x00})}, {}}, std::nullopt, {},
                   "error: Auth object on token and in local config mismatch", "no", {}},
        // A domain name never consults the host's records.
        LookupCase{"DomainInOtherLetterCase", "login", "ALICE@Corp.Example",
                   {hostRecord("ALICE@Corp.Example", AuthType::Passwd, LoginPolicy::CertOnly)}, kAliceInCorp,
                   std::nullopt, {}, "0000000011 alice domain", "no", {}},
        LookupCase{"NameWithTwoAts", "login", "bob@corp@example",
                   {}, TokenContent{{domainRecord("bob", "corp@example"), domainRecord("bob@corp", "example")}, {}},
                   std::nullopt, {}, "0000000011 bob domain", "no", {}},
        LookupCase{"NoDomainRecord", "login", "carol@corp.example", {}, kAliceInCorp, std::nullopt, {},
                   "error: Can't find record on tokens to auth domain user via smart-card", "no", {}},
        LookupCase{"BrokenUsersDescription", "login", "alice@corp.example", {}, kBrokenToken, std::nullopt, {},
                   "error: Couldn't parse the account records on the token", "no", {}},
        LookupCase{"BrokenUsersDescriptionBesideAMatch", "login", "alice@corp.example", {}, kBrokenToken,
                   kAliceInCorp, {}, "0000000012 alice domain", "no", {}},
        LookupCase{"TwoTokensWithOneDomainRecordAtLogin", "login", "alice@corp.example", {}, kAliceInCorp,
                   kAliceInCorp, {},
                   "error: Multiple copies of the same domain account record detected. Make sure there are no "
                   "duplicate domain account records on connected tokens",
                   "no", {}},
        LookupCase{"TwoTokensInTheGreeterTheRightId", "fly-dm", "alice@corp.example", {}, kAliceInCorp, kAliceInCorp,
                   {kSecondId}, "0000000012 alice domain", "no", {"Token Id: "}},
        LookupCase{"TwoTokensInTheGreeterAnEmptyId", "fly-dm", "alice@corp.example", {}, kAliceInCorp, kAliceInCorp,
                   {""}, "error: No token ID was provided", "no", {"Token Id: "}},
        LookupCase{"TwoTokensInTheGreeterAWrongId", "fly-dm", "alice@corp.example", {}, kAliceInCorp, kAliceInCorp,
                   {"11"}, "error: Token with provided token ID was not found", "no", {"Token Id: "}}),
    [](const ::testing::TestParamInfo<LookupCase>& testCase) { return testCase.param.name; });

} // namespace
