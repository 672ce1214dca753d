/*
 * Checks the two texts an exception carries, an English one from what() and a possibly empty one
 * for the user, and how handlers read them back. Derived exceptions are thrown and caught by their
 * bases to show that texts and codes survive. The current-exception helpers are called inside and
 * outside handlers, as their result depends on what is being handled. The rest covers translation
 * and placeholder filling; the Russian cases need the test catalogue bound and the locale switched
 * before the first lookup, while the other tests expect untranslated text.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include <libintl.h>

#include "RussianLocale.h"
#include "core/CurrentException.h"
#include "core/Format.h"
#include "core/KestrixException.h"
#include "core/PamExceptions.h"
#include "core/Translate.h"
#include "token/TokenExceptions.h"

using namespace Kestrix;

namespace {

// The throw copies the argument as an Exception, and the handler names just Base, so the text must
// survive the copy and be readable through the base. If Base were no base of Exception, the
// exception would leave this function and fail the test.
template <typename Exception, typename Base>
void expectCaughtAs(const Exception& thrown)
{
    try {
        throw thrown;
    } catch (const Base& caught) {
        EXPECT_STREQ(caught.what(), thrown.what());
        return;
    }
    ADD_FAILURE() << "not caught as the base";
}

} // namespace

TEST(Exceptions, MessageAloneHasNoUserMessage)
{
    const KestrixException plain("x");
    EXPECT_STREQ(plain.what(), "x");
    EXPECT_EQ(plain.userMessage(), "");

    // A pair with an empty second text behaves like the single string above: the English text is
    // not copied into the user message.
    const SetupError fromText(ErrorText{"english", ""});
    EXPECT_STREQ(fromText.what(), "english");
    EXPECT_EQ(fromText.userMessage(), "");

    const ConfigurationError both(ErrorText{"english", "translated"});
    EXPECT_EQ(both.userMessage(), "translated");
}

TEST(Exceptions, CopiesKeepBothTexts)
{
    const BadArgumentsError original(ErrorText{"m", "u"});
    const BadArgumentsError copy = original; // NOLINT: the copy is the point
    EXPECT_STREQ(copy.what(), "m");
    EXPECT_EQ(copy.userMessage(), "u");
}

TEST(Exceptions, PkcsFamilyKeepsTheReturnValue)
{
    const PinLockedError locked(0xA4, kPinLockedMessage);
    // The return value is kept next to the texts. With a single string the user message stays
    // empty here as well.
    EXPECT_EQ(locked.code(), 0xA4u);
    EXPECT_EQ(locked.userMessage(), "");
    expectCaughtAs<PinLockedError, PkcsException>(locked);
    expectCaughtAs<PinLockedError, KestrixException>(locked);
    expectCaughtAs<PinLockedError, std::exception>(locked);
    // expectCaughtAs() compares what() alone, so the code is checked through the base in a handler
    // of its own.
    try {
        throw locked;
    } catch (const PkcsException& e) {
        EXPECT_EQ(e.code(), 0xA4u);
    }

    const TokenNotPresent absent(0xE0, ErrorText{"gone", "нет"});
    EXPECT_EQ(absent.code(), 0xE0u);
    EXPECT_EQ(absent.userMessage(), "нет");
    expectCaughtAs<TokenNotPresent, PkcsException>(absent);
}

// The PAM module's own results: texts as given, the code kept, caught by
// the family's bases like the PAM library's failures.
TEST(Exceptions, PamCodeFromTextsKeepsTheCode)
{
    // Two constructors with different argument orders: here both texts and then the code, below
    // the code and then a single text for the log, which leaves the user message empty.
    const Pam::PamCodeException shown("PIN-codes don't match", "ПИН-коды не совпадают", 24);
    EXPECT_STREQ(shown.what(), "PIN-codes don't match");
    EXPECT_EQ(shown.userMessage(), "ПИН-коды не совпадают");
    EXPECT_EQ(shown.code(), 24);
    expectCaughtAs<Pam::PamCodeException, Pam::PamException>(shown);

    const Pam::PamCodeException logged(19, "No cert found");
    EXPECT_STREQ(logged.what(), "No cert found");
    EXPECT_EQ(logged.userMessage(), "");
    EXPECT_EQ(logged.code(), 19);
    expectCaughtAs<Pam::PamCodeException, KestrixException>(logged);
}

TEST(Exceptions, FixedTextsInEnglish)
{
    struct Case {
        // Held by value as the base class, so each derived exception is cut down to its
        // KestrixException part. The texts therefore have to live in the base; a derived class
        // that overrode what() would fail here.
        KestrixException exception;
        const char* message;
        const char* userMessage;
    };
    const Case cases[] = {
        {BadTokenLabel(), "Token label is empty or contains invalid characters",
         "Authentication failed. Contact the Administrator"},
        {BadCertLabel(), "Certificate's CKA_LABEL attribute is empty or contains invalid characters",
         "Authentication failed. Contact the Administrator"},
        {Pkcs11NotFoundException(), "No PKCS libraries found. Connected devices won't be shown.", ""},
        {NotLoggedInException(), "Not logged in", "Not logged in"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(c.exception.what(), c.message);
        EXPECT_EQ(c.exception.userMessage(), c.userMessage);
    }
}

TEST(Exceptions, UserMessagesAreTranslatedAndMessagesStayEnglish)
{
    // The catalogue must be bound before the first lookup in this domain, or gettext would search
    // the system's default directory.
    bindtextdomain("kestrixsuite", KESTRIX_TEST_CATALOGUES);
    const RussianLocale russian;
    // An ASSERT, because without the Russian locale each comparison below would fail for the same
    // reason.
    ASSERT_TRUE(russian.available());
    // Constructed while the Russian locale is active: the same object gives an English what() and
    // a Russian user message.
    const BadTokenLabel label;
    EXPECT_STREQ(label.what(), "Token label is empty or contains invalid characters");
    EXPECT_EQ(label.userMessage(), "Ошибка аутентификации. Обратитесь к администратору");
    EXPECT_EQ(NotLoggedInException().userMessage(), "Вход не выполнен");
    EXPECT_STREQ(NotLoggedInException().what(), "Not logged in");

    // The text with its placeholder is what gets looked up, and the argument is filled in
    // afterwards; looking up the finished "Bad auth type provided: x" would find nothing. format()
    // skips the lookup.
    EXPECT_EQ(trFormat("Bad auth type provided: %1%", "x"), "Неверный тип аутентификации: x");
    EXPECT_EQ(format("Bad auth type provided: %1%", "x"), "Bad auth type provided: x");
    // Russian has separate forms for 3 and 5, so the number has to reach the catalogue's plural
    // rule. The result still holds %1%, which the caller fills in.
    EXPECT_EQ(Utils::translatePlural("%1% day", "%1% days", 3), "%1% дня");
    EXPECT_EQ(Utils::translatePlural("%1% day", "%1% days", 5), "%1% дней");
    EXPECT_TRUE(Utils::matchesTranslated("Вход не выполнен", "Not logged in"));
    EXPECT_TRUE(Utils::containsTranslated("Ошибка: Вход не выполнен!", "Not logged in"));
    // Matching compares the whole text, so the added exclamation mark is enough to fail it, while
    // the containing variant above accepts text on both sides.
    EXPECT_FALSE(Utils::matchesTranslated("Вход не выполнен!", "Not logged in"));
}

TEST(CurrentException, AppendsTheTextOfAStandardException)
{
    try {
        throw std::runtime_error("x");
    } catch (...) {
        // The separator stands between the given text and the exception's own: "..." + ": " + "x".
        EXPECT_EQ(appendExceptionText("Couldn't parse the kestrix configuration file", ": "),
                  "Couldn't parse the kestrix configuration file: x");
        EXPECT_EQ(currentExceptionMessage("fallback"), "x");
        ASSERT_NE(currentException(), nullptr);
        EXPECT_STREQ(currentException()->what(), "x");
    }
}

TEST(CurrentException, FallsBackOutsideStandardExceptions)
{
    try {
        throw 42;
    } catch (...) {
        // An int has no text to append, so the separator is left out too and the result is
        // "prefix", not "prefix: ".
        EXPECT_EQ(appendExceptionText("prefix", ": "), "prefix");
        EXPECT_EQ(currentExceptionMessage("fallback"), "fallback");
        EXPECT_EQ(currentException(), nullptr);
    }
    // The same three calls with no exception being handled give the same results, so callers need
    // not be inside a handler.
    EXPECT_EQ(appendExceptionText("prefix", ": "), "prefix");
    EXPECT_EQ(currentExceptionMessage("fallback"), "fallback");
    EXPECT_EQ(currentException(), nullptr);
}

TEST(CurrentException, SeesTheInnermostHandler)
{
    try {
        throw std::runtime_error("outer");
    } catch (...) {
        try {
            throw std::logic_error("inner");
        } catch (...) {
            EXPECT_EQ(currentExceptionMessage(""), "inner");
        }
        // When the inner handler ends, the outer exception is the current one again; a helper that
        // remembered the last exception seen would still answer "inner".
        EXPECT_EQ(currentExceptionMessage(""), "outer");
    }
}

TEST(Translation, EmptyAndUntranslatedIdentifiers)
{
    EXPECT_EQ(tr(nullptr), "");
    // gettext answers an empty identifier with the catalogue's header, so the empty text has to be
    // caught before the lookup.
    EXPECT_EQ(tr(""), "");
    EXPECT_EQ(tr("no such identifier"), "no such identifier");
    EXPECT_EQ(Utils::translate("", ""), "");
    // A domain without a catalogue gives the identifier back unchanged.
    EXPECT_EQ(Utils::translate("Password: ", "Linux-PAM-unknown-domain"), "Password: ");
    EXPECT_EQ(Utils::translatePlural("", "x", 1), "");
    EXPECT_EQ(Utils::translatePlural(nullptr, "x", 7), "");
    // With no translation the English rule applies: 1 takes the first form and 2 the second.
    EXPECT_EQ(Utils::translatePlural("%1% day", "%1% days", 1), "%1% day");
    EXPECT_EQ(Utils::translatePlural("%1% day", "%1% days", 2), "%1% days");
    EXPECT_TRUE(Utils::matchesTranslated("Password: ", "Password: ", "Linux-PAM"));
    // The empty text is contained in every text, itself included, as with an ordinary substring
    // search.
    EXPECT_TRUE(Utils::containsTranslated("any text", ""));
    EXPECT_TRUE(Utils::containsTranslated("", ""));
}

TEST(Format, FillsPositionalPlaceholders)
{
    EXPECT_EQ(format("%2% then %1%", "a", 7), "7 then a");
    // A doubled percent sign stands for one literal sign and uses up no argument.
    EXPECT_EQ(format("100%% of %1%", std::string("it")), "100% of it");
    // An empty or null text gives an empty result although an argument is passed; handing it to
    // format() as it is would be one argument too many.
    EXPECT_EQ(trFormat("", "x"), "");
    EXPECT_EQ(trFormat(nullptr, "x"), "");
    // The number of arguments must match the placeholders exactly; boost's exceptions for too few,
    // too many and a malformed placeholder are passed on to the caller.
    EXPECT_THROW(format("%1% %2%", "only one"), boost::io::too_few_args);
    EXPECT_THROW(format("%1%", "one", "two"), boost::io::too_many_args);
    EXPECT_THROW(format("%1", "x"), boost::io::format_error);
}
