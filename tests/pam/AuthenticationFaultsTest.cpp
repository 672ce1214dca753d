// The authentication fails closed: every fault the test token module
// injects on the road of a local certificate account refuses the logon.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "AuthenticationFixture.h"
#include "FaultCase.h"

namespace {

using namespace AuthTest;
using AuthTest::PrintTo;

// Runs the whole PAM stack against a token module that misbehaves in one chosen function, and
// checks that the logon is refused. Each case registers one account, then goes through two login
// policies, rewriting the host record and setting the fault anew before each attempt. The stack's
// result, the missing login record and the module's own log line are checked together, because a
// refusal by pam_unix alone would hide what the module returned.
class FailClosed : public Authentication, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FailClosed, EveryFaultOnTheRoadRefuses)
{
    const FaultCase& testCase = GetParam();
    // Comes before the fault is set, since registration itself logs in to the token and creates a
    // key pair there.
    registerAccount(kCertOnly);
    using Expected = std::pair<LoginPolicy, std::string>;
    // CertOnly must give PAM_SERVICE_ERR whatever the fault, which ends the stack at once.
    // CertAndPass gives the row's own code, and the stack then goes on to pam_unix.
    for (const auto& [policy, expected] : {Expected{LoginPolicy::CertOnly, "PAM_SERVICE_ERR"},
                                           Expected{LoginPolicy::CertAndPass, testCase.certAndPassResult}}) {
        SCOPED_TRACE(expected);
        std::vector<Kestrix::LocalUserDesc> hostRecords = Kestrix::loadLocalUsers();
        // Only the policy changes between the passes; key, certificate and token record stay as
        // registered.
        hostRecords.at(0).loginPolicy = policy;
        Kestrix::saveLocalUsers(hostRecords);
        // Marks where this pass begins in the log, so that the second search can't find the first
        // pass's line.
        const std::size_t earlier = KestrixTest::LogCollector::records().size();
        directory().clearFaults();
        directory().addFault(testCase.function, testCase.rv, 1, 0);
        // pam_unix refuses the empty password after the module.
        const Outcome outcome = authenticate({kPin, ""});
        EXPECT_NE(outcome.result, PAM_SUCCESS);
        EXPECT_EQ(loginInfo(), std::nullopt);
        // The module's own result is in its failure line.
        const std::string failure = "unsuccessful authentication for user " + std::string(kUser) + " with error code ";
        const std::string line = KestrixTest::LogCollector::recordHolding(failure, earlier);
        EXPECT_THAT(line, ::testing::HasSubstr(failure + expected + ": "));
    }
}

// The last column holds the CertAndPass result only. Rows with an error code expect PAM_IGNORE,
// while the two with CKR_OK, where the call claims success, expect PAM_AUTHINFO_UNAVAIL for the
// login and PAM_AUTH_ERR for the signature.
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

} // namespace
