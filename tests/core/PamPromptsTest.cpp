// The prompt recognisers and the certificate expiry warning, in the C
// locale and in Russian: Debian's Linux-PAM catalogue, a generated
// ru_RU.UTF-8 locale, and test catalogues for the sssd and suite domains
// and for Linux-PAM's templates that Debian's catalogue lacks.
#include <libintl.h>

#include <clocale>
#include <optional>

#include <gtest/gtest.h>

#include "RussianLocale.h"
#include "core/CertificateExpiry.h"
#include "core/PamPrompts.h"
#include "core/TranslatedFormat.h"

namespace {

using Recogniser = bool (*)(const char*);

// The function's name is kept as text beside the pointer, because a pointer alone would show up in
// a failure report as a mere address.
struct PromptCase {
    const char* recogniser;
    Recogniser recognise;
    const char* prompt;
    bool expected;
};

// Uses the bare function name twice, as text for the report and qualified with Pam:: for the call,
// so the two cannot drift apart.
#define PROMPT(function, prompt, expected) PromptCase{#function, Pam::function, prompt, expected}

// GoogleTest finds this by argument-dependent lookup, so it must stay in PromptCase's namespace;
// without it a failing parameter is shown as raw bytes. The first row prints as
// isLoginPrompt("login:") == true.
void PrintTo(const PromptCase& c, std::ostream* out)
{
    *out << c.recogniser << "(\"" << c.prompt << "\") == " << (c.expected ? "true" : "false");
}

// The suite's and sssd's catalogues come from the build; Linux-PAM's is
// Debian's own.
class Catalogues : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Binding sets just a domain's directory; the language is chosen at lookup from the
        // current locale, so these bindings serve the C and the Russian tests alike.
        bindtextdomain("kestrixsuite", KESTRIX_TEST_CATALOGUES);
        bindtextdomain("sssd", KESTRIX_TEST_CATALOGUES);
    }
};

// The initialiser registers the environment before main runs. GoogleTest takes ownership of the
// object, so it must not be deleted here.
[[maybe_unused]] const auto* const kCatalogues = ::testing::AddGlobalTestEnvironment(new Catalogues);

class PromptsInC : public ::testing::TestWithParam<PromptCase> {
protected:
    // The locale belongs to the whole process, so it is set before each of these tests and not
    // inherited from an earlier one. In the C locale gettext returns the message id itself, the
    // English text.
    void SetUp() override { std::setlocale(LC_ALL, "C"); }
};

TEST_P(PromptsInC, MatchOnlyTheEnglishTexts)
{
    EXPECT_EQ(GetParam().recognise(GetParam().prompt), GetParam().expected);
}

// The near misses pin down case, trailing blank and newline. The blank is judged per prompt:
// "Password:" passes with or without it, "login:" must lack it and "PIN-code: " must have it.
// "First Factor (Current Password): " counts as a current password prompt and not as a first
// factor, although it begins like one.
INSTANTIATE_TEST_SUITE_P(
    Prompts, PromptsInC,
    ::testing::Values(
        PROMPT(isLoginPrompt, "login:", true), PROMPT(isLoginPrompt, "login: ", false),
        PROMPT(isPasswordPrompt, "Password: ", true), PROMPT(isPasswordPrompt, "Password:", true),
        PROMPT(isPasswordPrompt, "password:", false), PROMPT(isPasswordPrompt, "password: ", false),
        PROMPT(isPasswordPrompt, "Password: \n", false), PROMPT(isPasswordPrompt, "Password: for alice", false),
        PROMPT(isPasswordPrompt, "Пароль: ", false), PROMPT(isPinPrompt, "PIN-code: ", true),
        PROMPT(isPinPrompt, "PIN-code:", false), PROMPT(isNewPinPrompt, "New PIN-code: ", true),
        PROMPT(isNewPinPrompt, "PIN-code: ", false), PROMPT(isRetypeNewPinPrompt, "Retype new PIN-code: ", true),
        PROMPT(isFirstFactorPrompt, "First Factor:", true), PROMPT(isFirstFactorPrompt, "First Factor: ", true),
        PROMPT(isFirstFactorPrompt, "First Factor (Current Password): ", false),
        PROMPT(isSecondFactorPrompt, "Second Factor:", true), PROMPT(isSecondFactorPrompt, "Second Factor: ", true),
        PROMPT(isNewPasswordPrompt, "New password: ", true), PROMPT(isNewPasswordPrompt, "New Password: ", true),
        PROMPT(isNewPasswordPrompt, "New UNIX password: ", false),
        PROMPT(isNewPasswordPrompt, "New password: \n", false),
        PROMPT(isRetypeNewPasswordPrompt, "Retype new password: ", true),
        PROMPT(isRetypeNewPasswordPrompt, "Reenter new Password: ", true),
        PROMPT(isRetypeNewPasswordPrompt, "Retype new UNIX password: ", false),
        PROMPT(isCurrentPasswordPrompt, "Current password: ", true),
        PROMPT(isCurrentPasswordPrompt, "Current Password: ", true),
        PROMPT(isCurrentPasswordPrompt, "First Factor (Current Password): ", true),
        PROMPT(isCurrentPasswordPrompt, "Current UNIX password: ", false),
        PROMPT(isCurrentPasswordPrompt, "Current", false)));

class PromptsInRussian : public ::testing::TestWithParam<PromptCase> {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the run stops here instead
    // of reporting misleading mismatches.
    void SetUp() override { ASSERT_TRUE(russian_.available()); }
    RussianLocale russian_;
};

TEST_P(PromptsInRussian, MatchTheTranslationsAndStillTheEnglishTexts)
{
    EXPECT_EQ(GetParam().recognise(GetParam().prompt), GetParam().expected);
}

// One recogniser can have several translations: "Повторите ввод нового пароля: " and "Введите
// новый пароль ещё раз: " come from different domains and both must match. "Пароль:" without its
// blank is refused, unlike the English "Password:".
INSTANTIATE_TEST_SUITE_P(
    Prompts, PromptsInRussian,
    ::testing::Values(
        // Debian's Linux-PAM catalogue
        PROMPT(isLoginPrompt, "учетная запись:", true), PROMPT(isPasswordPrompt, "Пароль: ", true),
        PROMPT(isNewPasswordPrompt, "Новый пароль: ", true),
        PROMPT(isRetypeNewPasswordPrompt, "Повторите ввод нового пароля: ", true),
        PROMPT(isCurrentPasswordPrompt, "Текущий пароль: ", true),
        // the test catalogues of sssd and of the suite
        PROMPT(isRetypeNewPasswordPrompt, "Введите новый пароль ещё раз: ", true),
        PROMPT(isFirstFactorPrompt, "Первый фактор: ", true), PROMPT(isSecondFactorPrompt, "Второй фактор: ", true),
        PROMPT(isCurrentPasswordPrompt, "Первый фактор (текущий пароль): ", true),
        PROMPT(isFirstFactorPrompt, "Первый фактор (текущий пароль): ", false),
        PROMPT(isPinPrompt, "ПИН-код: ", true), PROMPT(isNewPinPrompt, "Новый ПИН-код: ", true),
        PROMPT(isRetypeNewPinPrompt, "Повторите новый ПИН-код: ", true),
        PROMPT(isPinPrompt, "Новый ПИН-код: ", false),
        // English keeps working
        PROMPT(isPasswordPrompt, "Password: ", true), PROMPT(isPinPrompt, "PIN-code: ", true),
        // whole texts only
        PROMPT(isPasswordPrompt, "Пароль:", false), PROMPT(isPasswordPrompt, "Пароль: \n", false)));

// Linux-PAM bound to the templates alone: the plain texts have no
// translation there, so the Russian prompts can only match as templates.
class PromptTemplatesInRussian : public PromptsInRussian {
protected:
    // An assertion failing in the base returns from the base's SetUp alone, so the binding is
    // still changed; TearDown runs even then and puts it back.
    void SetUp() override
    {
        PromptsInRussian::SetUp();
        bindtextdomain("Linux-PAM", KESTRIX_TEST_TEMPLATE_CATALOGUES);
    }
    // The binding is process-wide: left in place, it would take the plain translations away from
    // tests that run later.
    void TearDown() override { bindtextdomain("Linux-PAM", "/usr/share/locale"); }
};

TEST_P(PromptTemplatesInRussian, MatchTheTemplateFilledWithEmptyTexts)
{
    EXPECT_EQ(GetParam().recognise(GetParam().prompt), GetParam().expected);
}

// With both placeholders empty, "New %s%spassword: " gives "New password: " and its translation
// gives "Новый пароль: ". The UNIX text would need a filled placeholder, so it is refused. The
// login row, true under Debian's catalogue, is false here, which also shows that the replaced
// binding is in effect.
INSTANTIATE_TEST_SUITE_P(Prompts, PromptTemplatesInRussian,
                         ::testing::Values(PROMPT(isNewPasswordPrompt, "Новый пароль: ", true),
                                           PROMPT(isRetypeNewPasswordPrompt, "Повторите ввод нового пароля: ", true),
                                           PROMPT(isCurrentPasswordPrompt, "Текущий пароль: ", true),
                                           PROMPT(isNewPasswordPrompt, "Новый UNIX пароль: ", false),
                                           PROMPT(isLoginPrompt, "учетная запись:", false)));

TEST(MatchesTranslatedFormat, FillsTheTemplateInEnglishAndInTranslation)
{
    const RussianLocale russian;
    ASSERT_TRUE(russian.available());
    bindtextdomain("Linux-PAM", KESTRIX_TEST_TEMPLATE_CATALOGUES);
    // The arguments fill the placeholders in order: "New " + "UNIX" + " " + "password: ". The
    // English text has to match even under the Russian locale.
    EXPECT_TRUE(Utils::matchesTranslatedFormat("New UNIX password: ", "New %s%spassword: ", "Linux-PAM", "UNIX", " "));
    EXPECT_TRUE(Utils::matchesTranslatedFormat("Новый UNIX пароль: ", "New %s%spassword: ", "Linux-PAM", "UNIX", " "));
    EXPECT_FALSE(Utils::matchesTranslatedFormat("Новый пароль: ", "New %s%spassword: ", "Linux-PAM", "UNIX", " "));
    bindtextdomain("Linux-PAM", "/usr/share/locale");
}

// An empty optional means that no message is expected at all, which is not the same as an empty
// text.
struct ExpiryCase {
    int days;
    std::optional<std::string> english;
    std::optional<std::string> russian;
};

class CertificateExpiry : public ::testing::TestWithParam<ExpiryCase> {};

TEST_P(CertificateExpiry, InEnglish)
{
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(Kestrix::certificateExpiryMessage(GetParam().days), GetParam().english);
}

TEST_P(CertificateExpiry, InRussianWithItsPluralForms)
{
    const RussianLocale russian;
    ASSERT_TRUE(russian.available());
    EXPECT_EQ(Kestrix::certificateExpiryMessage(GetParam().days), GetParam().russian);
}

const std::string kRussianSoon = "Срок действия сертификата пользователя истекает через ";

// The rows sit at the edges: -1 has expired, 0 is today, 29 still warns and 30 no longer does.
// Russian needs three forms where English has two: 1 and 21 take "день", 2 takes "дня" and 29
// takes "дней". The row for 21 tells the two rules apart, since English uses its plural there.
INSTANTIATE_TEST_SUITE_P(
    Days, CertificateExpiry,
    ::testing::Values(ExpiryCase{-1, "Current user certificate has expired", "Срок действия сертификата пользователя истёк"},
                      ExpiryCase{0, "Current user certificate is expiring today",
                                 "Срок действия сертификата пользователя истекает сегодня"},
                      ExpiryCase{1, "Current user certificate will expire in 1 day", kRussianSoon + "1 день"},
                      ExpiryCase{2, "Current user certificate will expire in 2 days", kRussianSoon + "2 дня"},
                      ExpiryCase{21, "Current user certificate will expire in 21 days", kRussianSoon + "21 день"},
                      ExpiryCase{29, "Current user certificate will expire in 29 days", kRussianSoon + "29 дней"},
                      ExpiryCase{30, std::nullopt, std::nullopt}, ExpiryCase{365, std::nullopt, std::nullopt}));

} // namespace
