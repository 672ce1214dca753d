// What a failed authentication returns, logs and shows, row by row of the
// module's table, with and without an account that needs the token.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <security/pam_modules.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "AuthenticationFailure.h"
#include "FakeWrapper.h"
#include "ModuleExceptions.h"
#include "RecordingLogger.h"
#include "ReturnCodeNames.h"
#include "core/KestrixException.h"
#include "token/CertificateValidity.h"
#include "token/TokenExceptions.h"

namespace Pam {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Throws each kind of exception the authentication can meet and checks the PAM code, the log line
// and the user message it turns into. The cases go through translate(), which raises the
// exception, hands control to translateAuthenticationFailure from inside the handler, and collects
// what the fake wrapper and the recording logger saw. FailureTable runs the rows for a known
// account that doesn't need the token; the tests after it change one or both of those flags and
// expect harder results. The last test checks returnCodeName by itself, since the log lines depend
// on its names.
constexpr const char* kContact = "Authentication failed. Contact the Administrator";
// The expected line is this prefix, the code's name, a colon and the logged text, so userUnknown
// ends in "PAM_USER_UNKNOWN: User is unknown". The name alice must match the user that translate()
// passes in.
constexpr const char* kLogPrefix = "INFO: unsuccessful authentication for user alice with error code ";

// One row as an aggregate: the cases below fill it by position, so a new or moved field means
// changing each of them. The name becomes part of the googletest test name and must therefore be
// unique and made of letters and digits.
struct FailureCase {
    const char* name;
    // Must throw. Holding a callable rather than an exception object lets one table carry
    // unrelated types, even a plain int, and builds the exception only when the test runs.
    std::function<void()> raise;
    int code;
    // Written out by hand instead of being taken from returnCodeName, so a wrong name in the log
    // can't confirm itself. Codes without a name appear as their decimal text, as in "42" and
    // "-3".
    const char* codeName;
    // The text the user is shown; null when nothing is.
    const char* shown;
    // what() in the log line.
    const char* logged;
};

// A suite exception with its two texts.
Kestrix::ErrorText texts(const char* message)
{
    // The first text is the one expected in the log and the second the one expected on screen. The
    // "user: " mark makes a mix-up visible: texts("Incorrect PIN-code") must log "Incorrect
    // PIN-code" and show "user: Incorrect PIN-code".
    return {message, std::string("user: ") + message};
}

// Filled by position in translate()'s return statement, so the order of the fields matters; errors
// and lines have the same type and could be swapped without a compile error.
struct Outcome {
    int code;
    std::vector<std::string> errors;
    std::vector<std::string> lines;
};

// The table applies once the lookup knows the account's rules.
Outcome translate(const std::function<void()>& raise, bool tokenRequired, bool accountKnown = true)
{
    // Installed before anything is raised, so that the translation's log output lands in this
    // recorder. The recorder is read through this pointer even after the global logger has been
    // reset.
    const auto lines = KestrixTest::RecordingLogger::install();
    FakeWrapper wrapper;
    // Stays -1 if raise returns without throwing. No case expects -1, the negative row using -3,
    // so such a mistake fails the comparison of codes.
    int code = -1;
    try {
        raise();
    } catch (...) {
        // The call has to stay inside the handler: the exception isn't among the arguments, so the
        // translation can only reach it as the one currently being handled. The catch-all is
        // needed because one case throws an int, which no handler for std::exception would take.
        code = translateAuthenticationFailure(wrapper, "alice", TokenDemand{accountKnown, tokenRequired});
    }
    // The logger is global to the process; without the reset, later code would go on logging into
    // this call's recorder.
    Kestrix::resetLogger();
    return {code, wrapper.errors, lines->snapshot()};
}

// Adds nothing to the googletest base; it gives the rows a suite name of their own, to which
// TEST_P and the instantiation below both refer.
class FailureTable : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureTable, ReturnsLogsAndShowsByTheFirstMatchingRow)
{
    const FailureCase& failure = GetParam();
    // The account counts as known by the default argument and doesn't need the token, which is the
    // setting in which the rows apply unchanged.
    const Outcome outcome = translate(failure.raise, false);
    EXPECT_EQ(outcome.code, failure.code);
    // ElementsAre with a single element also demands that exactly one line was logged, so a
    // failure reported twice breaks the row.
    EXPECT_THAT(outcome.lines, ElementsAre(kLogPrefix + std::string(failure.codeName) + ": " + failure.logged));
    // The null case needs its own branch because a string matcher can't be built from a null
    // pointer. It also keeps "nothing shown" apart from an empty message, which would still count
    // as one element.
    if (failure.shown != nullptr) {
        EXPECT_THAT(outcome.errors, ElementsAre(failure.shown));
    } else {
        EXPECT_THAT(outcome.errors, IsEmpty());
    }
}

// Each row is a separate test named after its first field, as in
// Rows/FailureTable.ReturnsLogsAndShowsByTheFirstMatchingRow/wrongPin, so one can be run alone
// with a filter. The order of the cases here has no influence on the result; the order that
// matters is that of the handlers in the translation.
INSTANTIATE_TEST_SUITE_P(
    Rows, FailureTable,
    ::testing::Values(
        // Its row comes before the one of its base, a configuration error.
        FailureCase{"usersDescription",
                    [] { throw Kestrix::TokenUsersDescParseError(texts("Couldn't parse the account records on the token")); },
                    PAM_IGNORE, "PAM_IGNORE", "user: Couldn't parse the account records on the token",
                    "Couldn't parse the account records on the token"},
        FailureCase{"userUnknown", [] { throw Kestrix::unknownUser(); }, PAM_USER_UNKNOWN, "PAM_USER_UNKNOWN", nullptr,
                    "User is unknown"},
        FailureCase{"multipleAccounts", [] { throw Kestrix::MultipleAccountsOnTokens(); }, PAM_USER_UNKNOWN,
                    "PAM_USER_UNKNOWN",
                    "Multiple copies of the same domain account record detected. Make sure there are no duplicate "
                    "domain account records on connected tokens",
                    "Multiple copies of the same domain account record detected. Make sure there are no duplicate "
                    "domain account records on connected tokens"},
        FailureCase{"badNewPin", [] { throw Kestrix::BadNewPinException(0xA2, texts("PIN-code too weak")); },
                    PAM_AUTH_ERR, "PAM_AUTH_ERR", "user: PIN-code too weak", "PIN-code too weak"},
        FailureCase{"failedChallenge", [] { throw Kestrix::FailChallengeRequest(); }, PAM_AUTH_ERR, "PAM_AUTH_ERR",
                    kContact, "Challenge request didn't pass"},
        FailureCase{"noRecordOnToken", [] { throw Kestrix::NoUserRecordOnToken(); }, PAM_AUTH_ERR, "PAM_AUTH_ERR",
                    "Can't find record on token to auth user via smart-card",
                    "Can't find record on token to auth user via smart-card"},
        FailureCase{"badTokenLabel", [] { throw Kestrix::BadTokenLabel(); }, PAM_AUTH_ERR, "PAM_AUTH_ERR", nullptr,
                    "Token label is empty or contains invalid characters"},
        FailureCase{"badCertLabel", [] { throw Kestrix::BadCertLabel(); }, PAM_AUTH_ERR, "PAM_AUTH_ERR", nullptr,
                    "Certificate's CKA_LABEL attribute is empty or contains invalid characters"},
        FailureCase{"recordsMismatch",
                    [] { throw Kestrix::TokenAndLocalUserRecordsMismatch(texts("Auth type on token and in local config mismatch")); },
                    PAM_AUTH_ERR, "PAM_AUTH_ERR", "user: Auth type on token and in local config mismatch",
                    "Auth type on token and in local config mismatch"},
        FailureCase{"badTokenContent", [] { throw Kestrix::BadTokenContent("Two users description objects"); },
                    PAM_AUTHINFO_UNAVAIL, "PAM_AUTHINFO_UNAVAIL", kContact, "Two users description objects"},
        FailureCase{"notYetValid", [] { throw Kestrix::CertificateNotYetValidException(); }, PAM_PERM_DENIED,
                    "PAM_PERM_DENIED", "Certificate is not yet valid", "Certificate is not yet valid"},
        FailureCase{"expired", [] { throw Kestrix::CertificateExpiredException(); }, PAM_PERM_DENIED,
                    "PAM_PERM_DENIED", "Current user certificate has expired", "Current user certificate has expired"},
        FailureCase{"digestVerify", [] { throw Kestrix::DigestVerifyError("EVP_DigestVerifyInit failed"); },
                    PAM_AUTHINFO_UNAVAIL, "PAM_AUTHINFO_UNAVAIL", nullptr, "EVP_DigestVerifyInit failed"},
        FailureCase{"noLibraries", [] { throw Kestrix::Pkcs11NotFoundException(); }, PAM_IGNORE, "PAM_IGNORE",
                    kContact, "No PKCS libraries found. Connected devices won't be shown."},
        FailureCase{"noToken", [] { throw Kestrix::TokenNotPresent(0xE0, texts("No tokens found")); }, PAM_IGNORE,
                    "PAM_IGNORE", nullptr, "No tokens found"},
        FailureCase{"wrongPin", [] { throw Kestrix::WrongPinError(0xA0, texts("Incorrect PIN-code")); }, PAM_AUTH_ERR,
                    "PAM_AUTH_ERR", "user: Incorrect PIN-code", "Incorrect PIN-code"},
        FailureCase{"pinLocked", [] { throw Kestrix::PinLockedError(0xA4, texts("PIN-code is blocked")); },
                    PAM_MAXTRIES, "PAM_MAXTRIES", "user: PIN-code is blocked", "PIN-code is blocked"},
        FailureCase{"sessionCount", [] { throw Kestrix::TokenSessionCount(0xB5, "Too many sessions already open"); },
                    PAM_AUTH_ERR, "PAM_AUTH_ERR", kContact, "Too many sessions already open"},
        // Its own row comes before the one of its base.
        FailureCase{"domainPasswordExpired", [] { throw DomainPasswordExpired(PAM_NEW_AUTHTOK_REQD); },
                    PAM_NEW_AUTHTOK_REQD, "PAM_NEW_AUTHTOK_REQD",
                    "The domain user's password has expired. Change your password",
                    "The domain user's password has expired. Change your password"},
        FailureCase{"pamCode", [] { throw PamCodeException("Authentication failure", "user: refused", PAM_AUTH_ERR); },
                    PAM_AUTH_ERR, "PAM_AUTH_ERR", nullptr, "Authentication failure"},
        FailureCase{"pamCodeAboveTheTable", [] { throw PamCodeException(42, "No cert found"); }, 42, "42", nullptr,
                    "No cert found"},
        FailureCase{"pamCodeNegative", [] { throw PamCodeException(-3, "odd"); }, -3, "-3", nullptr, "odd"},
        FailureCase{"localRecords",
                    [] { throw Kestrix::LocalUsersDescError("Couldn't parse the local account records on the PC. Try run kestrix-cli reconfigure"); },
                    PAM_SERVICE_ERR, "PAM_SERVICE_ERR", kContact,
                    "Couldn't parse the local account records on the PC. Try run kestrix-cli reconfigure"},
        FailureCase{"globalConfig", [] { throw Kestrix::GlobalConfigError("Couldn't parse the kestrix configuration file: x"); },
                    PAM_SERVICE_ERR, "PAM_SERVICE_ERR", kContact, "Couldn't parse the kestrix configuration file: x"},
        FailureCase{"suiteFile",
                    [] {
                        try {
                            throw std::runtime_error("Permission denied");
                        } catch (...) {
                            // Thrown while the runtime_error is still being handled. Only the path
                            // is passed, so the "Permission denied" at the end of the expected log
                            // text has to come from that inner exception; thrown outside the
                            // handler, it would have no reason to report.
                            throw SuiteFileUnreadable("/etc/kestrix/kestrix.conf");
                        }
                    },
                    PAM_SERVICE_ERR, "PAM_SERVICE_ERR", kContact,
                    "Can't read /etc/kestrix/kestrix.conf: Permission denied"},
        FailureCase{"writeProtected", [] { throw Kestrix::TokenWriteProtected(0xE2, texts("Token is write protected")); },
                    PAM_PERM_DENIED, "PAM_PERM_DENIED", "user: Token is write protected", "Token is write protected"},
        FailureCase{"tokenCritical", [] { throw Kestrix::TokenCritical(0x30, texts("Token device error")); },
                    PAM_IGNORE, "PAM_IGNORE", "user: Token device error", "Token device error"},
        FailureCase{"otherSuiteException", [] { throw Kestrix::NotLoggedInException(); }, PAM_IGNORE, "PAM_IGNORE",
                    "Not logged in", "Not logged in"},
        FailureCase{"standardException", [] { throw std::runtime_error("popen() failed!"); }, PAM_IGNORE,
                    "PAM_IGNORE", kContact, "popen() failed!"},
        FailureCase{"notAStandardException", [] { throw 7; }, PAM_IGNORE, "PAM_IGNORE",
                    "An unknown error has occurred", "An unknown error has occurred"}),
    [](const ::testing::TestParamInfo<FailureCase>& testCase) { return std::string(testCase.param.name); });

// With an account that may not be reached without the token, every failure
// is a hard one, and a missing token is named as the reason.
TEST(TokenRequired, EveryFailureIsAServiceError)
{
    // The same exception gives PAM_IGNORE and no message in the table. Here the code turns into
    // PAM_SERVICE_ERR and the user is told why, while the log keeps the exception's own text.
    const Outcome missing = translate([] { throw Kestrix::TokenNotPresent(0xE0, texts("No tokens found")); }, true);
    EXPECT_EQ(missing.code, PAM_SERVICE_ERR);
    EXPECT_THAT(missing.lines, ElementsAre(kLogPrefix + std::string("PAM_SERVICE_ERR: No tokens found")));
    EXPECT_THAT(missing.errors, ElementsAre("Authentication with a token is required to access this account"));

    // An unknown user no longer passes as PAM_USER_UNKNOWN without a message: the code is raised
    // and the general contact text is shown.
    const Outcome unknown = translate([] { throw Kestrix::unknownUser(); }, true);
    EXPECT_EQ(unknown.code, PAM_SERVICE_ERR);
    EXPECT_THAT(unknown.errors, ElementsAre(kContact));

    // A thrown value that isn't a std::exception has no what(), so the fixed text stands in for it
    // both in the log and on screen, as it does in the table.
    const Outcome odd = translate([] { throw 7; }, true);
    EXPECT_EQ(odd.code, PAM_SERVICE_ERR);
    EXPECT_THAT(odd.lines, ElementsAre(kLogPrefix + std::string("PAM_SERVICE_ERR: An unknown error has occurred")));
    EXPECT_THAT(odd.errors, ElementsAre("An unknown error has occurred"));
}

// Before the lookup knows the account's rules, only an account without a
// record leaves the decision to the next module: anything else may hide an
// account that demands the token.
TEST(AccountNotKnownYet, EveryFailureButAnUnknownAccountIsAServiceError)
{
    // The second flag is accountKnown. An unknown user keeps the code and the silence it has in
    // the table.
    const Outcome unknown = translate([] { throw Kestrix::unknownUser(); }, false, false);
    EXPECT_EQ(unknown.code, PAM_USER_UNKNOWN);
    EXPECT_THAT(unknown.errors, IsEmpty());

    // By the table's rules these failures would end in PAM_IGNORE and let the next module decide.
    // The element type is spelled out because each lambda has a type of its own.
    for (const auto& raise : std::vector<std::function<void()>>{
             [] { throw Kestrix::TokenNotPresent(0xE0, texts("No tokens found")); },
             [] { throw Kestrix::TokenCritical(0x30, texts("Token device error")); },
             [] { throw PamCodeException("odd", "odd", PAM_IGNORE); },
             [] { throw std::runtime_error("popen() failed!"); }, [] { throw 7; }}) {
        const Outcome outcome = translate(raise, false, false);
        EXPECT_EQ(outcome.code, PAM_SERVICE_ERR);
        // An ASSERT, since the next check reads lines[0] and would run past the end of an empty
        // vector.
        ASSERT_EQ(outcome.lines.size(), 1u);
        EXPECT_THAT(outcome.lines[0], ::testing::StartsWith(kLogPrefix + std::string("PAM_SERVICE_ERR: ")));
        // Only the number of messages is checked, as the text differs from case to case. Even the
        // missing token, silent in the table, must show one here.
        EXPECT_EQ(outcome.errors.size(), 1u);
    }
}

// The names are checked against libpam's own values.
TEST(ReturnCodeNames, LinuxPamNamesAndNumbersBeyond)
{
// The # operator takes the argument as spelled, before macro expansion, so PAM_SUCCESS gives both
// its number and the text "PAM_SUCCESS". Passing the code through a further macro first would turn
// the text into the number.
#define KESTRIX_PAM_CODE(code) std::pair<int, const char*>(code, #code)
    // Covers the Linux-PAM codes 0 to 31 without a gap, each number coming from the header.
    const std::pair<int, const char*> codes[] = {
        KESTRIX_PAM_CODE(PAM_SUCCESS), KESTRIX_PAM_CODE(PAM_OPEN_ERR), KESTRIX_PAM_CODE(PAM_SYMBOL_ERR),
        KESTRIX_PAM_CODE(PAM_SERVICE_ERR), KESTRIX_PAM_CODE(PAM_SYSTEM_ERR), KESTRIX_PAM_CODE(PAM_BUF_ERR),
        KESTRIX_PAM_CODE(PAM_PERM_DENIED), KESTRIX_PAM_CODE(PAM_AUTH_ERR), KESTRIX_PAM_CODE(PAM_CRED_INSUFFICIENT),
        KESTRIX_PAM_CODE(PAM_AUTHINFO_UNAVAIL), KESTRIX_PAM_CODE(PAM_USER_UNKNOWN), KESTRIX_PAM_CODE(PAM_MAXTRIES),
        KESTRIX_PAM_CODE(PAM_NEW_AUTHTOK_REQD), KESTRIX_PAM_CODE(PAM_ACCT_EXPIRED), KESTRIX_PAM_CODE(PAM_SESSION_ERR),
        KESTRIX_PAM_CODE(PAM_CRED_UNAVAIL), KESTRIX_PAM_CODE(PAM_CRED_EXPIRED), KESTRIX_PAM_CODE(PAM_CRED_ERR),
        KESTRIX_PAM_CODE(PAM_NO_MODULE_DATA), KESTRIX_PAM_CODE(PAM_CONV_ERR), KESTRIX_PAM_CODE(PAM_AUTHTOK_ERR),
        KESTRIX_PAM_CODE(PAM_AUTHTOK_RECOVERY_ERR), KESTRIX_PAM_CODE(PAM_AUTHTOK_LOCK_BUSY),
        KESTRIX_PAM_CODE(PAM_AUTHTOK_DISABLE_AGING), KESTRIX_PAM_CODE(PAM_TRY_AGAIN), KESTRIX_PAM_CODE(PAM_IGNORE),
        KESTRIX_PAM_CODE(PAM_ABORT), KESTRIX_PAM_CODE(PAM_AUTHTOK_EXPIRED), KESTRIX_PAM_CODE(PAM_MODULE_UNKNOWN),
        KESTRIX_PAM_CODE(PAM_BAD_ITEM), KESTRIX_PAM_CODE(PAM_CONV_AGAIN), KESTRIX_PAM_CODE(PAM_INCOMPLETE),
    };
#undef KESTRIX_PAM_CODE
    for (const auto& [code, name] : codes) {
        EXPECT_EQ(returnCodeName(code), name);
    }
    // 32 is the first number past the last named code and -1 lies just below the first, so both
    // edges of the named range are tried; each comes back as decimal text.
    EXPECT_EQ(returnCodeName(32), "32");
    EXPECT_EQ(returnCodeName(-1), "-1");
}

} // namespace
} // namespace Pam
