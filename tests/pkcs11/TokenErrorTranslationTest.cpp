// The token library's errors turned into the suite's, with the English
// message, its translation and the return value.
#include <gtest/gtest.h>

#include <libintl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <optional>
#include <set>

#include "TempDir.h"
#include "core/TokenErrorTranslation.h"
#include "pkcs11/Pkcs11Exception.h"
#include "token/TokenExceptions.h"

namespace Kestrix {
namespace {

// Throws the library's exception for a return value, translates it, and checks the class, texts
// and code that come out. The table kTranslated feeds both the parameterised test and
// TranslatedCatalogue, which writes its messages to a catalogue, compiles it with msgfmt and binds
// the text domain to it. The catalogue is built once, on first use, and has to exist before a
// translated text is asked for; Translated then switches the language on for one scope. The tests
// at the end cover the error that is no PkcsException and the errors that pass through unchanged.
struct TranslationCase {
    CK_RV rv;
    const char* message;
    std::function<bool(const PkcsException&)> isSuiteClass;
};

// Makes a row's class check. The dynamic_cast also accepts classes derived from SuiteClass.
template <typename SuiteClass>
std::function<bool(const PkcsException&)> is()
{
    return [](const PkcsException& error) { return dynamic_cast<const SuiteClass*>(&error) != nullptr; };
}

// Rows may share a class and even a text, as 0xA2 and 0xA1 do; the return value still tells them
// apart.
const TranslationCase kTranslated[] = {
    {0xE0, "Token not present", is<TokenNotPresent>()},
    {0x32, "Token removed", is<TokenNotPresent>()},
    {0xE1, "Token not recognized", is<TokenNotPresent>()},
    {0xA0, "Wrong PIN-code", is<WrongPinError>()},
    {0x102, "PIN-code not initialized", is<WrongPinError>()},
    {0xA4, "PIN-code is blocked", is<PinLockedError>()},
    {0xA2, "New PIN-code has invalid length", is<BadNewPinException>()},
    {0xA1, "New PIN-code has invalid length", is<BadNewPinException>()},
    {0x1B8, "PIN-code too weak", is<BadNewPinException>()},
    {0x8000000B, "This PIN-code has already been used", is<BadNewPinException>()},
    {0x8000000A, "New PIN-code doesn't comply with PIN-code policy", is<BadNewPinException>()},
    {0x105, "Too many simultaneously logged users", is<TokenSessionCount>()},
    {0xB1, "Too many sessions already open", is<TokenSessionCount>()},
    {0xB4, "Parallel sessions not supported", is<TokenSessionCount>()},
    {0xE2, "Token is write protected", is<TokenWriteProtected>()},
    {0x30, "Token device error", is<TokenCritical>()},
    {0x05, "Token general error", is<TokenCritical>()},
    {0x31, "Not enough memory on token to complete this operation", is<TokenCritical>()},
};

// A catalogue of the suite's domain in a made-up language "xx" whose
// translation of a text is the text in brackets.
class TranslatedCatalogue {
public:
    TranslatedCatalogue()
    {
        // gettext looks for a catalogue under the bound directory as language, then LC_MESSAGES,
        // then the domain's name with .mo.
        const std::filesystem::path messagesDirectory = directory_ / "xx" / "LC_MESSAGES";
        std::filesystem::create_directories(messagesDirectory);
        {
            // The block ends the stream's life, so the text is flushed to disk before msgfmt reads
            // it.
            std::ofstream po(directory_ / "kestrixsuite.po");
            // The entry with the empty msgid is the catalogue's header, which tells gettext the
            // character set.
            po << "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n";
            // A set, because msgfmt refuses a msgid defined twice and some rows share a text. "Not
            // logged in" is added by hand, as no row of the table has it.
            std::set<std::string> messages{"Not logged in"};
            for (const TranslationCase& row : kTranslated) {
                messages.insert(row.message);
            }
            for (const std::string& message : messages) {
                po << "\nmsgid \"" << message << "\"\nmsgstr \"[" << message << "]\"\n";
            }
        }
        const std::string command = "msgfmt -o '" + (messagesDirectory / "kestrixsuite.mo").string() + "' '" +
                                    (directory_ / "kestrixsuite.po").string() + "'";
        // If msgfmt is not installed or fails, available_ stays false and the tests stop at their
        // first assertion.
        available_ = std::system(command.c_str()) == 0;
        bindtextdomain("kestrixsuite", directory_.path().c_str());
    }

    bool available() const { return available_; }

private:
    KestrixTest::TempDir directory_;
    bool available_ = false;
};

// Translation switched on for the duration of one test: gettext ignores
// LANGUAGE in the plain "C" locale, not in "C.UTF-8".
class Translated {
public:
    Translated()
    {
        setenv("LANGUAGE", "xx", 1);
        setlocale(LC_ALL, "C.UTF-8");
    }
    ~Translated()
    {
        unsetenv("LANGUAGE");
        setlocale(LC_ALL, "C");
    }
};

// The static object lives until the process ends, and with it the TempDir that the text domain is
// bound to.
TranslatedCatalogue& catalogue()
{
    static TranslatedCatalogue instance;
    return instance;
}

[[noreturn]] void failWith(CK_RV rv)
{
    try {
        vondrel::pkcs11::throwPkcs11Exception(rv);
    } catch (...) {
        // Has to be called inside the handler: it gets no argument and works on the exception
        // being handled.
        translatePkcs11Exception();
    }
}

class TranslationTest : public testing::TestWithParam<TranslationCase> {};

TEST_P(TranslationTest, GivesTheSuiteClassWithTextsAndReturnValue)
{
    ASSERT_TRUE(catalogue().available());
    const TranslationCase& expected = GetParam();
    for (const bool translated : {false, true}) {
        // The optional limits the language switch to one pass of the loop, so the first pass runs
        // untranslated and the second translated.
        std::optional<Translated> language;
        if (translated) {
            language.emplace();
        }
        try {
            failWith(expected.rv);
        } catch (const PkcsException& error) {
            EXPECT_TRUE(expected.isSuiteClass(error));
            // what() stays English in both passes and only userMessage() follows the language:
            // "Token removed" becomes "[Token removed]".
            EXPECT_STREQ(error.what(), expected.message);
            EXPECT_EQ(error.code(), expected.rv);
            EXPECT_EQ(error.userMessage(),
                      translated ? "[" + std::string(expected.message) + "]" : std::string(expected.message));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, TranslationTest, testing::ValuesIn(kTranslated));

TEST(Translation, NotLoggedInIsNoPkcsException)
{
    ASSERT_TRUE(catalogue().available());
    const Translated language;
    try {
        failWith(0x101);
        FAIL() << "nothing thrown";
    } catch (const PkcsException&) {
        // This handler stands first on purpose: were NotLoggedInException derived from
        // PkcsException, it would land here and fail the test.
        FAIL() << "caught as PkcsException";
    } catch (const NotLoggedInException& error) {
        EXPECT_STREQ(error.what(), "Not logged in");
        EXPECT_EQ(error.userMessage(), "[Not logged in]");
    }
}

TEST(Translation, OtherErrorsPassUnchanged)
{
    EXPECT_THROW(failWith(0x7), vondrel::pkcs11::ArgumentsBadException);
    // Checked by the base class only, which EXPECT_THROW accepts for a derived class too.
    EXPECT_THROW(failWith(0x1B5), vondrel::pkcs11::Pkcs11Exception);
    // The parameter's own type is what gets thrown, so one lambda serves a standard exception, one
    // of the suite's and one of the library's.
    const auto rethrow = [](auto error) {
        try {
            throw error;
        } catch (...) {
            translatePkcs11Exception();
        }
    };
    EXPECT_THROW(rethrow(std::bad_alloc()), std::bad_alloc);
    EXPECT_THROW(rethrow(TokenCritical(0x30, "already the suite's")), TokenCritical);
    EXPECT_THROW(rethrow(vondrel::pkcs11::WrongAttributeLengthException()),
                 vondrel::pkcs11::WrongAttributeLengthException);
}

} // namespace
} // namespace Kestrix
