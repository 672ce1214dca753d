// What each PAM prompt is taken to ask for: the known prompts of Linux-PAM,
// sssd and the suite's module, the keyword patterns behind them, and the
// order that settles prompts several tests accept. In the C locale and
// under ru_RU.UTF-8 with Debian's Linux-PAM catalogue and the test
// catalogues of sssd and the suite.
#include <libintl.h>

#include <clocale>
#include <ostream>

#include <QString>
#include <gtest/gtest.h>

#include "RussianLocale.h"
#include "managers/PamRequestKind.h"

namespace {

using Managers::PamRequestKind;
using Kind = PamRequestKind;

struct PromptCase {
    const char* prompt;
    PamRequestKind expected;
};

void PrintTo(const PromptCase& testCase, std::ostream* out)
{
    *out << '"' << testCase.prompt << "\" -> " << static_cast<int>(testCase.expected);
}

class PromptKindsInC : public ::testing::TestWithParam<PromptCase> {
protected:
    void SetUp() override { std::setlocale(LC_ALL, "C"); }
};

TEST_P(PromptKindsInC, FirstMatchingTestDecides)
{
    EXPECT_EQ(Managers::classifyPamRequest(QString::fromUtf8(GetParam().prompt)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Prompts, PromptKindsInC,
    ::testing::Values(
        // Naming the user wins over every secret word.
        PromptCase{"login:", Kind::Login}, PromptCase{"Username: ", Kind::Login},
        PromptCase{"Password for username alice: ", Kind::Login}, PromptCase{"LOGIN NAME", Kind::Login},
        PromptCase{"Имя ПОЛЬЗОВАТЕЛЯ: ", Kind::Unknown}, PromptCase{"ПОЛЬЗОВАТЕЛЬ: ", Kind::Login},
        PromptCase{"loginname: ", Kind::Unknown},
        // A repeat prompt is a confirmation, never a new secret.
        PromptCase{"Retype new password: ", Kind::NewAuthTokConfirm},
        PromptCase{"Retype new PIN-code: ", Kind::NewAuthTokConfirm},
        PromptCase{"Reenter new Password: ", Kind::NewAuthTokConfirm},
        PromptCase{"Re-enter the new passcode", Kind::NewAuthTokConfirm},
        PromptCase{"REPEAT NEW PASSWORD", Kind::NewAuthTokConfirm},
        PromptCase{"Новый пароль ещё раз: ", Kind::NewAuthTokConfirm},
        PromptCase{"ПОВТОРИТЕ пароль: ", Kind::NewAuthTokConfirm},
        // A new secret wins over the current one and never counts as the
        // logon secret.
        PromptCase{"New password: ", Kind::NewAuthTok}, PromptCase{"New Password: ", Kind::NewAuthTok},
        PromptCase{"New PIN-code: ", Kind::NewAuthTok}, PromptCase{"Enter new UNIX password: ", Kind::NewAuthTok},
        PromptCase{"New password instead of the current one: ", Kind::NewAuthTok},
        PromptCase{"НОВЫЙ пароль: ", Kind::NewAuthTok},
        PromptCase{"Current password: ", Kind::OldAuthTok},
        PromptCase{"First Factor (Current Password): ", Kind::OldAuthTok},
        PromptCase{"Old passcode: ", Kind::OldAuthTok}, PromptCase{"Текущий пароль: ", Kind::OldAuthTok},
        PromptCase{"First Factor: ", Kind::FirstFactorAuthTok},
        PromptCase{"First Factor:", Kind::FirstFactorAuthTok}, PromptCase{"Second Factor: ", Kind::Otp},
        PromptCase{"PIN-code: ", Kind::AuthTok}, PromptCase{"Password: ", Kind::AuthTok},
        PromptCase{"Password:", Kind::AuthTok},
        // The pattern runs on the lower-cased prompt.
        PromptCase{"ENTER YOUR PASSWORD", Kind::AuthTok}, PromptCase{"Пароль: ", Kind::AuthTok},
        PromptCase{"Passwords: ", Kind::Unknown},
        // Only the module's exact wording.
        PromptCase{"Token Id: ", Kind::TokenId}, PromptCase{"Token Id:", Kind::Unknown},
        PromptCase{"token id: ", Kind::Unknown}, PromptCase{"TOKEN ID: ", Kind::Unknown},
        // Translations count only under their locale.
        PromptCase{"учетная запись:", Kind::Unknown}, PromptCase{"ПИН-код: ", Kind::Unknown},
        PromptCase{"Первый фактор: ", Kind::Unknown}, PromptCase{"Второй фактор: ", Kind::Unknown},
        PromptCase{"Favourite colour? ", Kind::Unknown}, PromptCase{"", Kind::Unknown}));

class PromptKindsInRussian : public ::testing::TestWithParam<PromptCase> {
protected:
    void SetUp() override
    {
        bindtextdomain("kestrixsuite", KESTRIX_TEST_CATALOGUES);
        bindtextdomain("sssd", KESTRIX_TEST_CATALOGUES);
        if (!locale_.available()) {
            GTEST_SKIP() << "no ru_RU.UTF-8 test locale";
        }
    }

    RussianLocale locale_;
};

TEST_P(PromptKindsInRussian, TranslatedPromptsAreKnown)
{
    EXPECT_EQ(Managers::classifyPamRequest(QString::fromUtf8(GetParam().prompt)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Prompts, PromptKindsInRussian,
    ::testing::Values(
        // Linux-PAM's own catalogue; no keyword matches these.
        PromptCase{"учетная запись:", Kind::Login}, PromptCase{"Пароль: ", Kind::AuthTok},
        PromptCase{"Повторите ввод нового пароля: ", Kind::NewAuthTokConfirm},
        // The suite's and sssd's.
        PromptCase{"ПИН-код: ", Kind::AuthTok}, PromptCase{"Новый ПИН-код: ", Kind::NewAuthTok},
        PromptCase{"Повторите новый ПИН-код: ", Kind::NewAuthTokConfirm},
        PromptCase{"Первый фактор: ", Kind::FirstFactorAuthTok}, PromptCase{"Второй фактор: ", Kind::Otp},
        PromptCase{"Введите новый пароль ещё раз: ", Kind::NewAuthTokConfirm},
        PromptCase{"Первый фактор (текущий пароль): ", Kind::OldAuthTok},
        // English prompts stay known.
        PromptCase{"login:", Kind::Login}, PromptCase{"Token Id: ", Kind::TokenId}));

} // namespace
