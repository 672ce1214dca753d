// The authentication fails closed: every fault the test token module
// injects on the road of a local certificate account, of a strong-password
// account or of a domain account refuses the logon.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "AuthenticationFixture.h"

namespace {

using namespace AuthTest;
using AuthTest::PrintTo;

// Every fault of the test token on this road refuses: the account that
// needs the token with PAM_SERVICE_ERR, the one that also takes the
// password with the failure table's row, so PAM_IGNORE only where the row
// says so.
struct FaultCase {
    std::string name;
    std::string function;
    CK_RV rv;
    const char* certAndPassResult;
};

class FailClosed : public Authentication, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FailClosed, EveryFaultOnTheRoadRefuses)
{
    const FaultCase& testCase = GetParam();
    registerAccount(kCertOnly);
    using Expected = std::pair<LoginPolicy, std::string>;
    for (const auto& [policy, expected] : {Expected{LoginPolicy::CertOnly, "PAM_SERVICE_ERR"},
                                           Expected{LoginPolicy::CertAndPass, testCase.certAndPassResult}}) {
        SCOPED_TRACE(expected);
        std::vector<Kestrix::LocalUserDesc> hostRecords = Kestrix::loadLocalUsers();
        hostRecords.at(0).loginPolicy = policy;
        Kestrix::saveLocalUsers(hostRecords);
        const std::size_t earlier = KestrixTest::LogCollector::records().size();
        directory().clearFaults();
        directory().addFault(testCase.function, testCase.rv, 1, 0);
        // pam_unix refuses the empty password after the module.
        const Outcome outcome = authenticate({kPin, ""});
        EXPECT_NE(outcome.result, PAM_SUCCESS);
        EXPECT_EQ(loginInfo(), std::nullopt);
        // The module's own result is in its failure line.
        const std::string failure = "unsuccessful authentication for user " + std::string(kUser) + " with error code ";
        std::string line;
        KestrixTest::eventually([&] {
            const std::vector<std::string> records = KestrixTest::LogCollector::records();
            for (std::size_t index = earlier; index < records.size(); ++index) {
                if (records[index].find(failure) != std::string::npos) {
                    line = records[index];
                    return true;
                }
            }
            return false;
        });
        EXPECT_THAT(line, ::testing::HasSubstr(failure + expected + ": "));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FailClosed,
    ::testing::Values(
        FaultCase{"GetFunctionList", "C_GetFunctionList", CKR_GENERAL_ERROR, "PAM_IGNORE"},
        FaultCase{"ExtendedFunctionList", "C_EX_GetFunctionListExtended", CKR_GENERAL_ERROR, "PAM_IGNORE"},
        FaultCase{"Initialize", "C_Initialize", CKR_GENERAL_ERROR, "PAM_IGNORE"},
        FaultCase{"GetInfo", "C_GetInfo", CKR_GENERAL_ERROR, "PAM_IGNORE"},
        FaultCase{"GetSlotList", "C_GetSlotList", CKR_GENERAL_ERROR, "PAM_IGNORE"},
        FaultCase{"GetSlotInfo", "C_GetSlotInfo", CKR_GENERAL_ERROR, "PAM_IGNORE"},
        FaultCase{"GetTokenInfo", "C_GetTokenInfo", CKR_DEVICE_ERROR, "PAM_IGNORE"},
        FaultCase{"ExtendedTokenInfo", "EX_2", CKR_DEVICE_ERROR, "PAM_IGNORE"},
        FaultCase{"OpenSession", "C_OpenSession", CKR_DEVICE_ERROR, "PAM_IGNORE"},
        FaultCase{"GetSessionInfo", "C_GetSessionInfo", CKR_DEVICE_ERROR, "PAM_IGNORE"},
        FaultCase{"FindObjectsInit", "C_FindObjectsInit", CKR_DEVICE_ERROR, "PAM_IGNORE"},
        FaultCase{"FindObjects", "C_FindObjects", CKR_DEVICE_ERROR, "PAM_IGNORE"},
        FaultCase{"FindObjectsFinal", "C_FindObjectsFinal", CKR_DEVICE_ERROR, "PAM_IGNORE"},
        FaultCase{"GetAttributeValue", "C_GetAttributeValue", CKR_DEVICE_ERROR, "PAM_IGNORE"},
        FaultCase{"Login", "C_Login", CKR_DEVICE_ERROR, "PAM_IGNORE"},
        FaultCase{"SignInit", "C_SignInit", CKR_DEVICE_ERROR, "PAM_IGNORE"},
        FaultCase{"Sign", "C_Sign", CKR_DEVICE_ERROR, "PAM_IGNORE"},
        FaultCase{"LoginDoesNothing", "C_Login", CKR_OK, "PAM_AUTHINFO_UNAVAIL"},
        FaultCase{"SignDoesNothing", "C_Sign", CKR_OK, "PAM_AUTH_ERR"},
        FaultCase{"RemovedAtLogin", "C_Login", CKR_DEVICE_REMOVED, "PAM_IGNORE"},
        FaultCase{"RemovedAtSearch", "C_FindObjects", CKR_DEVICE_REMOVED, "PAM_IGNORE"},
        FaultCase{"RemovedAtSign", "C_Sign", CKR_DEVICE_REMOVED, "PAM_IGNORE"}),
    [](const ::testing::TestParamInfo<FaultCase>& testCase) { return testCase.param.name; });

// The accounts of nested stacks, with a nested stack that would accept: a
// fault on the token's side still refuses. The module's own result is a
// hard refusal for the local account (it needs its token), for a domain
// account any refusal.
struct NestedAccount {
    std::string name;
    std::string user;
    std::function<void()> registration;
    bool hard;
};

const std::vector<NestedAccount>& nestedAccounts()
{
    static const std::vector<NestedAccount> accounts{
        {"LocalStrongPassword", kUser,
         [] {
             registerOnTokens({kTokenId}, kLocalPasswordRecord,
                              {{kUser, kTokenId, kObjectId, AuthType::Passwd, "", LoginPolicy::None}});
             storeStrongPassword(kPassword);
         },
         true},
        {"DomainStrongPassword", kDomainUser,
         [] {
             registerOnTokens({kTokenId}, domainPasswordRecord());
             storeStrongPassword(kPassword);
             tellStandin({std::string("secret=") + kPassword});
         },
         false},
        {"DomainCertificate", kDomainUser,
         [] {
             registerOnTokens({kTokenId}, domainRecord());
             const std::string label = Kestrix::Application::instance().token(kTokenId)->certificateLabel(kObjectId);
             Kestrix::Application::destroy();
             tellStandin({std::string("secret=") + kPin, "entry=" + label});
         },
         false},
    };
    return accounts;
}

class NestedFailClosed : public Authentication, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(NestedFailClosed, EveryFaultOnTheRoadRefuses)
{
    const FaultCase& testCase = GetParam();
    for (const NestedAccount& account : nestedAccounts()) {
        // A login that does nothing is for sssd to find on the domain
        // certificate's road: the module hands it the PIN.
        if (account.name == "DomainCertificate" && testCase.rv == CKR_OK) {
            continue;
        }
        SCOPED_TRACE(account.name);
        directory().clearFaults();
        account.registration();
        const std::size_t earlier = KestrixTest::LogCollector::records().size();
        directory().addFault(testCase.function, testCase.rv, 1, 0);
        const Outcome outcome = authenticate({kPin, ""}, "kx-auth", account.user);
        EXPECT_NE(outcome.result, PAM_SUCCESS);
        const std::string failure = "unsuccessful authentication for user " + account.user + " with error code ";
        std::string line;
        KestrixTest::eventually([&] {
            const std::vector<std::string> records = KestrixTest::LogCollector::records();
            for (std::size_t index = earlier; index < records.size(); ++index) {
                if (records[index].find(failure) != std::string::npos) {
                    line = records[index];
                    return true;
                }
            }
            return false;
        });
        EXPECT_THAT(line, ::testing::HasSubstr(failure));
        if (account.hard) {
            EXPECT_THAT(line, ::testing::HasSubstr(failure + "PAM_SERVICE_ERR: "));
        }
    }
}

// The calls of the nested accounts' roads: the lookup, the login and the
// strong password's read.
INSTANTIATE_TEST_SUITE_P(
    Faults, NestedFailClosed,
    ::testing::Values(FaultCase{"GetSlotList", "C_GetSlotList", CKR_GENERAL_ERROR, ""},
                      FaultCase{"OpenSession", "C_OpenSession", CKR_DEVICE_ERROR, ""},
                      FaultCase{"GetSessionInfo", "C_GetSessionInfo", CKR_DEVICE_ERROR, ""},
                      FaultCase{"FindObjects", "C_FindObjects", CKR_DEVICE_ERROR, ""},
                      FaultCase{"GetAttributeValue", "C_GetAttributeValue", CKR_DEVICE_ERROR, ""},
                      FaultCase{"Login", "C_Login", CKR_DEVICE_ERROR, ""},
                      FaultCase{"LoginDoesNothing", "C_Login", CKR_OK, ""},
                      FaultCase{"RemovedAtLogin", "C_Login", CKR_DEVICE_REMOVED, ""},
                      FaultCase{"RemovedAtSearch", "C_FindObjects", CKR_DEVICE_REMOVED, ""}),
    [](const ::testing::TestParamInfo<FaultCase>& testCase) { return testCase.param.name; });

} // namespace
