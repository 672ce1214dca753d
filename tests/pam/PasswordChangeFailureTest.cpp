// What a failed password change returns and whether the user is told, row
// by row of the module's table: the account's own failures leave the change
// to the other modules, every other failure is a failed change.
#include <gtest/gtest.h>

#include <security/pam_modules.h>

#include <functional>
#include <stdexcept>

#include "ModuleExceptions.h"
#include "PasswordChangeFailure.h"
#include "core/KestrixException.h"
#include "token/TokenExceptions.h"

namespace Pam {
namespace {

struct ChangeFailureCase {
    const char* name;
    std::function<void()> raise;
    FailureOutcome outcome;
};

class PasswordChangeFailureTable : public ::testing::TestWithParam<ChangeFailureCase> {};

TEST_P(PasswordChangeFailureTable, DecidesByTheFirstMatchingRow)
{
    FailureOutcome outcome{-1, false};
    try {
        GetParam().raise();
    } catch (...) {
        outcome = classifyPasswordChangeFailure();
    }
    EXPECT_EQ(outcome, GetParam().outcome);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PasswordChangeFailureTable,
    ::testing::Values(
        ChangeFailureCase{"usersDescription", [] { throw Kestrix::TokenUsersDescParseError("broken"); },
                          {PAM_IGNORE, true}},
        ChangeFailureCase{"userUnknown", [] { throw Kestrix::unknownUser(); }, {PAM_IGNORE, false}},
        ChangeFailureCase{"multipleAccounts", [] { throw Kestrix::MultipleAccountsOnTokens(); },
                          {PAM_USER_UNKNOWN, true}},
        ChangeFailureCase{"noLibraries", [] { throw Kestrix::Pkcs11NotFoundException(); }, {PAM_IGNORE, true}},
        ChangeFailureCase{"noToken", [] { throw Kestrix::TokenNotPresent(0xE0, "No tokens found"); },
                          {PAM_IGNORE, false}},
        ChangeFailureCase{"hostRecords", [] { throw Kestrix::LocalUsersDescError("broken"); }, {PAM_IGNORE, false}},
        ChangeFailureCase{"configuration", [] { throw Kestrix::GlobalConfigError("broken"); }, {PAM_IGNORE, false}},
        // A wrong PIN and the PIN dialogue's failures are failed changes,
        // whatever the logon's table makes of them.
        ChangeFailureCase{"wrongPin", [] { throw Kestrix::WrongPinError(0xA0, "Incorrect PIN-code"); },
                          {PAM_AUTHTOK_ERR, true}},
        ChangeFailureCase{"samePin", [] { throw NewAndOldPinAreSame(); }, {PAM_AUTHTOK_ERR, true}},
        ChangeFailureCase{"pamCode", [] { throw PamCodeException(PAM_TRY_AGAIN, "PIN-codes don't match"); },
                          {PAM_AUTHTOK_ERR, true}},
        ChangeFailureCase{"standard", [] { throw std::runtime_error("odd"); }, {PAM_AUTHTOK_ERR, true}},
        ChangeFailureCase{"other", [] { throw 42; }, {PAM_AUTHTOK_ERR, true}}),
    [](const ::testing::TestParamInfo<ChangeFailureCase>& testCase) { return testCase.param.name; });

} // namespace
} // namespace Pam
