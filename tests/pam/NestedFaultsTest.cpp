// The authentication fails closed: every fault the test token module
// injects on the road of a strong-password account or of a domain account
// refuses the logon.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "AuthenticationFixture.h"
#include "FaultCase.h"

namespace {

using namespace AuthTest;
using AuthTest::PrintTo;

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
        const std::string line = KestrixTest::LogCollector::recordHolding(failure, earlier);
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
