// How the monitor describes a token it first sees: the accounts usable on
// this host (with and without a user filter, against the host identifier
// and the host's account records), certificate expiry, the flags of what
// could not be read, blocked PINs and the model of each kind of token.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "CertificateFixtures.h"
#include "MonitorFixture.h"
#include "core/Constants.h"
#include "primitives/records/TokenModel.h"
#include "token/Application.h"
#include "token/Certificate.h"
#include "utils/Files.h"

namespace MonitorTest {
namespace {

using MonitorTest::PrintTo;

using Kestrix::AuthType;
using Kestrix::LocalUserDesc;
using Kestrix::TokenUserDesc;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// The maker's token with serial 0000000B.
constexpr const char* kTokenId = "0000000011";

// Puts a token into a test library, lets a token monitor start and compares the description it
// lists with a table row. The Accounts table varies the accounts on the token, the host's records
// and the user filter; the Information table varies the token preset, its PIN counters and failing
// library calls. Both prepare everything before start() and read the list directly afterwards, so
// the description must be complete when start() returns. The lookup by id returns a copy, or
// nothing if the monitor left the token out, which some rows expect.
std::optional<Primitives::TokenDesc> listed(const Utils::TokenMonitor& monitor, const QString& id)
{
    for (const Primitives::TokenDesc& token : monitor.tokens()) {
        if (token.id == id) {
            return token;
        }
    }
    return std::nullopt;
}

// The fields up to usersText set the scene and those from listed on are the expected result. Their
// defaults describe a token that is listed with no usable account and no error, so a row names
// only what differs.
struct AccountsCase {
    const char* name;
    std::vector<TokenUserDesc> tokenUsers{};
    // Host records; none: a file that cannot be parsed.
    std::optional<std::vector<LocalUserDesc>> hostRecords{};
    // Without a value the monitor starts unfiltered, which is not the same as a filter that
    // matches nothing: that one drops the token.
    std::optional<QString> filter{};
    // Stored in place of the users description's JSON.
    std::optional<std::string> usersText{};

    bool listed = true;
    // Compared as an ordered list, so the accounts have to appear in the order in which the token
    // holds them.
    QStringList users{};
    // Expected only where the host records matter to the answer. A filter for a domain account
    // gives the full result without them, so their being unreadable is not reported there.
    bool localRecordsError = false;
    // The token stays listed even under a filter, since accounts that cannot be read cannot be
    // ruled out either; its list of users is then empty.
    bool usersDescError = false;
    // Keyed by the account's text. An account with password login gets no entry even if it names a
    // certificate, as carol does with id 01. A negative number means that the certificate has
    // expired.
    QHash<QString, int> certificateDays{};
};

// The fixture is already a GoogleTest test class, so the parameter comes in through the interface;
// TestWithParam would bring in a second test base.
class Accounts : public MonitorFixture, public testing::WithParamInterface<AccountsCase> {};

TEST_P(Accounts, AreTheTokensAccountsUsableOnThisHost)
{
    const AccountsCase& testCase = GetParam();
    TestToken::ModuleDirectory& library = installLibrary("maker");
    // The library knows the token by its serial and the monitor by its id. Both name the same
    // token: hexadecimal B is decimal 11, padded to ten digits.
    insert(library, 0, Presets::vondrelQuill3("0000000B"));
    writeUsers(kTokenId, testCase.tokenUsers);
    // Read once, so that the validity periods of both certificates are counted from the same
    // moment.
    const std::time_t now = std::time(nullptr);
    // Certificate 01 ends in 30 days and one hour. The spare hour keeps the count of whole days at
    // 30 while the test runs; without it, a second's delay would leave less than 30 full days.
    writeCertificate(kTokenId,
                     Kestrix::x509ToPem(KestrixTest::certificateOfKey(KestrixTest::p256Key().get(), now - 3600,
                                                                      now + 30 * 86400L + 3600)
                                            .get()),
                     {0x01});
    // Certificate 02 ended one day ago, which gives the expected -1 for bob. The ids 01 and 02 are
    // the ones the accounts in the table refer to.
    addCertificateObject(library, "0000000B",
                         Kestrix::x509ToPem(KestrixTest::certificateValidBetween(now - 10 * 86400L, now - 86400).get()),
                         {0x02});
    // Has to come after writeUsers, whose stored description it replaces.
    if (testCase.usersText) {
        replaceUsersText(library, "0000000B", *testCase.usersText);
    }
    if (testCase.hostRecords) {
        Kestrix::saveLocalUsers(*testCase.hostRecords);
    } else {
        Utils::writeFile(Kestrix::kLocalAuthDescPath, "not a list of records");
    }

    if (testCase.filter) {
        monitor().start(Username(*testCase.filter));
    } else {
        monitor().start();
    }

    const auto token = listed(monitor(), kTokenId);
    // A token that is rightly left out has no description to compare, so the test ends there; a
    // wrong answer stops it before the optional is read.
    ASSERT_EQ(token.has_value(), testCase.listed);
    if (!token) {
        return;
    }
    // Exact texts: the filter's own spelling replaces the account's.
    EXPECT_EQ(Username::toStringList(token->users), testCase.users);
    EXPECT_EQ(token->localRecordsError, testCase.localRecordsError);
    EXPECT_EQ(token->tokenRecordsError, testCase.usersDescError);
    EXPECT_EQ(token->certificateDaysLeft, testCase.certificateDays);
    // Holds in every row: unreadable records, on the token or on the host, are reported by their
    // own flags and do not count as a failure to read the token's information.
    EXPECT_FALSE(token->tokenInfoError);
    if (testCase.usersDescError) {
        // Exactly one message, so the failure is neither silent nor logged again for each use of
        // the description.
        EXPECT_EQ(log_->countContaining("ERROR: Couldn't parse"), 1u) << ::testing::PrintToString(log_->snapshot());
    }
}

// A readable file with an empty list. This differs from a row without hostRecords, where the file
// holds text that cannot be parsed.
const std::vector<LocalUserDesc> kNoRecords;

INSTANTIATE_TEST_SUITE_P(
    TokenMonitor, Accounts,
    testing::Values(
        AccountsCase{.name = "domain_account_named_by_the_filter_in_other_case",
                     .tokenUsers = {domainAccount("alice", "corp.example"), domainAccount("bob", "corp.example")},
                     .hostRecords = kNoRecords,
                     .filter = "ALICE@Corp.Example",
                     .users = {"ALICE@Corp.Example"}},
        AccountsCase{.name = "filter_naming_a_host_account_drops_a_token_of_domain_accounts",
                     .tokenUsers = {domainAccount("alice", "corp.example")},
                     .hostRecords = std::vector{hostRecord("alice", kTokenId)},
                     .filter = "alice",
                     .listed = false},
        AccountsCase{.name = "host_account_of_another_host_left_out",
                     .tokenUsers = {hostAccount("carol", "other-host"), domainAccount("dave", "corp.example")},
                     .hostRecords = std::vector{hostRecord("carol", kTokenId)},
                     .users = {"dave@corp.example"}},
        AccountsCase{.name = "host_account_with_its_record",
                     .tokenUsers = {hostAccount("carol"), domainAccount("dave", "corp.example")},
                     .hostRecords = std::vector{hostRecord("carol", kTokenId)},
                     .users = {"carol", "dave@corp.example"}},
        AccountsCase{.name = "host_account_without_a_record_left_out",
                     .tokenUsers = {hostAccount("carol"), domainAccount("dave", "corp.example")},
                     .hostRecords = std::vector{hostRecord("erin", kTokenId)},
                     .users = {"dave@corp.example"}},
        AccountsCase{.name = "host_account_whose_record_names_another_token_left_out",
                     .tokenUsers = {hostAccount("carol"), domainAccount("dave", "corp.example")},
                     .hostRecords = std::vector{hostRecord("carol", "0000000099")},
                     .users = {"dave@corp.example"}},
        AccountsCase{.name = "unreadable_host_records_keep_the_domain_account",
                     .tokenUsers = {hostAccount("carol"), domainAccount("dave", "corp.example")},
                     .users = {"dave@corp.example"},
                     .localRecordsError = true},
        AccountsCase{.name = "unreadable_host_records_with_only_a_host_account",
                     .tokenUsers = {hostAccount("carol")},
                     .localRecordsError = true},
        AccountsCase{.name = "unreadable_host_records_with_a_domain_filter",
                     .tokenUsers = {hostAccount("carol"), domainAccount("dave", "corp.example")},
                     .filter = "dave@corp.example",
                     .users = {"dave@corp.example"}},
        AccountsCase{.name = "unreadable_host_records_drop_the_filtered_host_account",
                     .tokenUsers = {hostAccount("carol"), domainAccount("dave", "corp.example")},
                     .filter = "carol",
                     .listed = false},
        AccountsCase{.name = "unparsable_users_description_listed_under_a_filter",
                     .tokenUsers = {domainAccount("alice", "corp.example")},
                     .hostRecords = kNoRecords,
                     .filter = "alice@corp.example",
                     .usersText = "[{\"login\": ",
                     .usersDescError = true},
        AccountsCase{.name = "certificate_days_for_certificate_accounts_only",
                     .tokenUsers = {domainAccount("alice", "corp.example", AuthType::Cert, {0x01}),
                                    domainAccount("bob", "corp.example", AuthType::Cert, {0x02}),
                                    domainAccount("carol", "corp.example", AuthType::Passwd, {0x01})},
                     .hostRecords = kNoRecords,
                     .users = {"alice@corp.example", "bob@corp.example", "carol@corp.example"},
                     .certificateDays = {{"alice@corp.example", 30}, {"bob@corp.example", -1}}}),
    [](const testing::TestParamInfo<AccountsCase>& testCase) { return std::string(testCase.param.name); });

// The defaults describe a token of unknown model with nothing blocked and no error. The failing
// rows rely on them: if the information cannot be read, neither a model nor a blocked PIN may be
// reported.
struct InfoCase {
    const char* name;
    bool otherVendor = false;
    TestToken::TokenState token{};
    // A maker's or other vendor's entry that fails from the first call.
    std::optional<std::string> failingCall{};

    int model = Primitives::UnknownModel;
    bool userPinBlocked = false;
    bool adminPinBlocked = false;
    bool infoError = false;
};

// Works on its own copy of the preset. A PIN counts as blocked once the failed attempts reach the
// limit, so setting the two equal leaves no try; the so entry is the one expected in
// adminPinBlocked.
TestToken::TokenState withLockedPins(TestToken::TokenState token, bool user, bool admin)
{
    if (user) {
        token.user.failedAttempts = token.user.maxRetries;
    }
    if (admin) {
        token.so.failedAttempts = token.so.maxRetries;
    }
    return token;
}

class Information : public MonitorFixture, public testing::WithParamInterface<InfoCase> {};

TEST_P(Information, GivesModelAndBlockedPins)
{
    const InfoCase& testCase = GetParam();
    TestToken::ModuleDirectory& library =
        installLibrary("library", testCase.otherVendor ? Presets::aladdinLibrary() : Presets::belmoLibrary());
    insert(library, 0, testCase.token);
    // Asked from the application, as the id depends on the preset in the row. This happens before
    // any fault is added, so finding the token and writing its users still succeed.
    const std::string id = Kestrix::Application::instance().tokens().at(0)->id();
    // The account gives the list of users something to hold, so an empty list later on can only
    // come from the failure.
    writeUsers(id, {domainAccount("alice", "corp.example")});
    if (testCase.failingCall) {
        // Added last, so that the failure meets the monitor's own reading and not the preparation
        // above.
        library.addFault(*testCase.failingCall, CKR_DEVICE_ERROR, 1, 0);
    }

    monitor().start();

    const auto token = listed(monitor(), QString::fromStdString(id));
    ASSERT_TRUE(token);
    EXPECT_EQ(token->model, testCase.model);
    EXPECT_EQ(token->userPinBlocked, testCase.userPinBlocked);
    EXPECT_EQ(token->adminPinBlocked, testCase.adminPinBlocked);
    EXPECT_EQ(token->tokenInfoError, testCase.infoError);
    // A failure to read the information also leaves out the accounts, although alice is stored on
    // the token and needs no host record.
    EXPECT_EQ(token->users.isEmpty(), testCase.infoError);
    // Logged once on failure and not at all otherwise, which covers the token of unknown model
    // too.
    EXPECT_EQ(log_->countContaining("ERROR: Can't get info about token: "), testCase.infoError ? 1u : 0u);
    // Removed before the fixture is torn down, so that no library call made then runs into the
    // fault.
    library.clearFaults();
}

// An unsupported token gives the unknown model without an error, whereas the two failing rows give
// the same model with one; only infoError tells them apart. The rows with PINs at zero still
// expect the right model, so a blocked PIN must not hinder recognising the token. Blocking only
// the user PIN must leave the admin flag unset, and the vendor with its own library is checked
// separately for both a blocked PIN and a failing call.
INSTANTIATE_TEST_SUITE_P(
    TokenMonitor, Information,
    testing::Values(
        InfoCase{.name = "quill2", .token = Presets::vondrelQuill2(), .model = Primitives::VondrelQuill2},
        InfoCase{.name = "quill3", .token = Presets::vondrelQuill3(), .model = Primitives::VondrelQuill3},
        InfoCase{.name = "quill3_touch", .token = Presets::vondrelQuill3Touch(), .model = Primitives::VondrelQuill3Touch},
        InfoCase{.name = "pebble", .token = Presets::vondrelPebble(), .model = Primitives::VondrelPebble},
        InfoCase{.name = "relay", .token = Presets::vondrelRelay(), .model = Primitives::VondrelRelay},
        InfoCase{.name = "jacarta_gost", .otherVendor = true, .token = Presets::jacartaGost(),
                 .model = Primitives::JaCartaGost},
        InfoCase{.name = "jacarta_pki", .otherVendor = true, .token = Presets::jacartaLaser(),
                 .model = Primitives::JaCartaPki},
        InfoCase{.name = "yubikey", .token = Presets::yubiKey(), .model = Primitives::YubiKey},
        InfoCase{.name = "unsupported", .token = Presets::unsupportedToken(), .model = Primitives::UnknownModel},
        InfoCase{.name = "user_pin_at_zero", .token = withLockedPins(Presets::vondrelQuill3(), true, false),
                 .model = Primitives::VondrelQuill3, .userPinBlocked = true},
        InfoCase{.name = "both_pins_at_zero", .token = withLockedPins(Presets::vondrelPebble(), true, true),
                 .model = Primitives::VondrelPebble, .userPinBlocked = true, .adminPinBlocked = true},
        InfoCase{.name = "jacarta_user_pin_at_zero", .otherVendor = true,
                 .token = withLockedPins(Presets::jacartaLaser(), true, false), .model = Primitives::JaCartaPki,
                 .userPinBlocked = true},
        InfoCase{.name = "failing_counters", .token = Presets::vondrelQuill3(), .failingCall = "EX_2",
                 .infoError = true},
        InfoCase{.name = "failing_other_vendor_counters", .otherVendor = true, .token = Presets::jacartaLaser(),
                 .failingCall = "JC_118", .infoError = true}),
    [](const testing::TestParamInfo<InfoCase>& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace MonitorTest
