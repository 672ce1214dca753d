// The validity check and the time left of a certificate, at the limits of
// its period: a limit equal to now has passed.
#include <gtest/gtest.h>

#include <libintl.h>

#include <ctime>
#include <ostream>
#include <string>

#include "CertificateFixtures.h"
#include "RussianLocale.h"
#include "token/CertificateValidity.h"
#include "token/Translation.h"

namespace Kestrix {
namespace {

using KestrixTest::atOneInstant;
using KestrixTest::certificateValidBetween;

constexpr std::time_t kHour = 3600;
constexpr std::time_t kDay = 24 * kHour;

// What the check said, as a text a table can hold.
std::string verdict(const X509* certificate)
{
    // The prefix records the exception's type, so the right message thrown as the wrong type still
    // fails a comparison. An exception of another kind passes through and fails the test.
    try {
        checkCertificateValidity(certificate);
        return "valid";
    } catch (const CertificateNotYetValidException& error) {
        return std::string("not yet valid: ") + error.what();
    } catch (const CertificateExpiredException& error) {
        return std::string("expired: ") + error.what();
    } catch (const OpensslError& error) {
        return std::string("OpenSSL: ") + error.what();
    }
}

struct ValidityCase {
    const char* name;
    std::time_t notBefore;  // from now
    std::time_t notAfter;   // from now
    const char* expected;
};

void PrintTo(const ValidityCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

// The fixture adds nothing of its own; it only ties the table of cases to the test body.
class CertificateValidity : public ::testing::TestWithParam<ValidityCase> {};

TEST_P(CertificateValidity, HoldsFromItsStartUntilBeforeItsEnd)
{
    const ValidityCase& testCase = GetParam();
    // The certificate is built and checked within one computation, so a repeat starts with fresh
    // limits. With now = 1000, "EndsInOneSecond" ends at 1001; were the clock to turn between
    // building and checking, it would already count as expired. atOneInstant() drops such a round
    // and runs again.
    const std::string said = atOneInstant([&testCase](std::time_t now) {
        const X509Owner certificate = certificateValidBetween(now + testCase.notBefore, now + testCase.notAfter);
        return verdict(certificate.get());
    });
    EXPECT_EQ(said, testCase.expected);
}

// The start belongs to the period and the end does not: offset 0 is "valid" as a start and
// "expired" as an end. One second to either side of now fixes each limit exactly.
INSTANTIATE_TEST_SUITE_P(
    Limits, CertificateValidity,
    ::testing::Values(ValidityCase{"WellInside", -kDay, kDay, "valid"},
                      ValidityCase{"StartsNow", 0, kDay, "valid"},
                      ValidityCase{"EndsInOneSecond", -kDay, 1, "valid"},
                      ValidityCase{"StartsInOneSecond", 1, kDay, "not yet valid: Certificate is not yet valid"},
                      ValidityCase{"EndsNow", -kDay, 0, "expired: Current user certificate has expired"},
                      ValidityCase{"EndedYesterday", -2 * kDay, -kDay, "expired: Current user certificate has expired"},
                      // A start still ahead is found before an end already passed.
                      ValidityCase{"EndsBeforeItStarts", kDay, -kDay, "not yet valid: Certificate is not yet valid"}),
    [](const ::testing::TestParamInfo<ValidityCase>& testCase) { return std::string(testCase.param.name); });

// A time field that holds no time.
void spoil(ASN1_TIME* time)
{
    // The length -1 makes OpenSSL measure the text itself. ASSERT_EQ leaves only this function on
    // failure, not the test that called it, and it needs a function returning void.
    ASSERT_EQ(ASN1_STRING_set(time, "not a time", -1), 1);
}

TEST(CertificateValidity, UnreadableLimitsAreOpensslErrorsWithTheirOwnTexts)
{
    // Plain time is enough here: the limits lie a day away on both sides, so a turn of the second
    // changes nothing.
    const std::time_t now = std::time(nullptr);
    const X509Owner badStart = certificateValidBetween(now - kDay, now + kDay);
    spoil(X509_getm_notBefore(badStart.get()));
    // The two limits fail with slightly different texts, this one ending in "failed" and the one
    // for the end without it, so the message tells which limit could not be read.
    EXPECT_EQ(verdict(badStart.get()), "OpenSSL: X509_cmp_current_time failed");

    // The start stays readable here, as the check looks at it first and would otherwise never
    // reach the end.
    const X509Owner badEnd = certificateValidBetween(now - kDay, now + kDay);
    spoil(X509_getm_notAfter(badEnd.get()));
    EXPECT_EQ(verdict(badEnd.get()), "OpenSSL: X509_cmp_current_time");
    try {
        // The time left depends on another OpenSSL call than the check does, hence its own text.
        // The empty user message shows that this error has nothing prepared for the user.
        timeUntilExpiry(badEnd.get());
        ADD_FAILURE() << "an unreadable end gave a time";
    } catch (const OpensslError& error) {
        EXPECT_STREQ(error.what(), "ASN1_TIME_diff failed");
        EXPECT_EQ(error.userMessage(), "");
    }
}

struct TimeLeftCase {
    const char* name;
    std::time_t notAfter;  // from now
    int days;
    int seconds;
};

void PrintTo(const TimeLeftCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class TimeUntilExpiry : public ::testing::TestWithParam<TimeLeftCase> {};

TEST_P(TimeUntilExpiry, GivesWholeDaysAndTheSecondsBeyond)
{
    const TimeLeftCase& testCase = GetParam();
    // The certificate is a temporary that lives until the whole expression ends, so the raw
    // pointer stays valid during the call. What comes back is a plain pair of numbers that needs
    // no certificate any more.
    const TimeLeft left = atOneInstant([&testCase](std::time_t now) {
        return timeUntilExpiry(certificateValidBetween(now - kDay, now + testCase.notAfter).get());
    });
    EXPECT_EQ(left.days, testCase.days);
    EXPECT_EQ(left.seconds, testCase.seconds);
}

// Days and seconds carry the same sign. An end 176400 seconds ago, two days and an hour, gives -2
// and -3600, not -3 and 82800; an end 259205 seconds ahead gives 3 and 5. An end equal to now
// gives 0 and 0, so zero must not be read as time remaining.
INSTANTIATE_TEST_SUITE_P(
    Ends, TimeUntilExpiry,
    ::testing::Values(TimeLeftCase{"TenHoursAhead", 10 * kHour, 0, 36000},
                      TimeLeftCase{"ThreeDaysAndFiveSecondsAhead", 3 * kDay + 5, 3, 5},
                      TimeLeftCase{"Now", 0, 0, 0},
                      TimeLeftCase{"TwoDaysAndAnHourAgo", -(2 * kDay + kHour), -2, -3600}),
    [](const ::testing::TestParamInfo<TimeLeftCase>& testCase) { return std::string(testCase.param.name); });

TEST(CertificateValidity, RefusalsCarryTheirTranslationForTheUser)
{
    // Points the text domain at the catalogues of the tests, so the result does not depend on
    // translations installed on the host.
    bindtextdomain(kTextDomain, KESTRIX_TEST_CATALOGUES);
    const RussianLocale russian;
    // Without the locale gettext would return the English text, and the comparisons below would
    // fail for a reason unrelated to the catalogue.
    ASSERT_TRUE(russian.available());
    const CertificateNotYetValidException notYet;
    // what() stays English even under the Russian locale; only userMessage() is translated.
    EXPECT_STREQ(notYet.what(), "Certificate is not yet valid");
    EXPECT_EQ(notYet.userMessage(), "Сертификат ещё не действителен");
    const CertificateExpiredException expired;
    EXPECT_STREQ(expired.what(), "Current user certificate has expired");
    EXPECT_EQ(expired.userMessage(), "Срок действия сертификата пользователя истёк");
}

} // namespace
} // namespace Kestrix
