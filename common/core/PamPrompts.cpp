/*
 * Recognises a prompt by comparing it with short tables of known wordings. Each public function
 * passes its rows to matchesAny, which stops at the first one that matches() accepts. A row holds
 * the way to compare, the text and the gettext domain of its translation, so a further wording
 * needs just a further row.
 */
#include "core/PamPrompts.h"

#include <initializer_list>
#include <string>

#include "core/Translate.h"
#include "core/TranslatedFormat.h"

namespace Pam {

namespace {

constexpr const char* kLinuxPam = "Linux-PAM";
constexpr const char* kSssd = "sssd";
constexpr const char* kOwnDomain = "";

enum class Comparison {
    Translated, // the text or its translation
    Template,   // a "%s%s" template filled with two empty texts, or its translation
    Exact,      // the text alone
};

struct PromptTest {
    Comparison comparison;
    const char* text;
    const char* domain;
};

bool matches(const std::string& prompt, const PromptTest& test)
{
    switch (test.comparison) {
    case Comparison::Translated:
        return Utils::matchesTranslated(prompt, test.text, test.domain);
    case Comparison::Template:
        // With both places empty, "New %s%spassword: " is compared as "New password: ".
        return Utils::matchesTranslatedFormat(prompt, test.text, test.domain, "", "");
    case Comparison::Exact:
        return prompt == test.text;
    }
    return false;
}

// The prompt must not be null, since a std::string is built from it.
bool matchesAny(const char* prompt, std::initializer_list<PromptTest> tests)
{
    const std::string text(prompt);
    for (const auto& test : tests) {
        if (matches(text, test)) {
            return true;
        }
    }
    return false;
}

constexpr auto T = Comparison::Translated;
constexpr auto F = Comparison::Template;
constexpr auto E = Comparison::Exact;

} // namespace

bool isLoginPrompt(const char* prompt)
{
    return matchesAny(prompt, {{T, "login:", kLinuxPam}});
}

bool isPasswordPrompt(const char* prompt)
{
    // The blank after the colon counts: "Password:" without it matches only the last row. Exact
    // rows carry a null domain, which matches() does not read.
    return matchesAny(prompt, {{T, "Password: ", kLinuxPam}, {T, "Password: ", kSssd}, {E, "Password:", nullptr}});
}

bool isPinPrompt(const char* prompt)
{
    return matchesAny(prompt, {{T, "PIN-code: ", kOwnDomain}});
}

bool isNewPinPrompt(const char* prompt)
{
    return matchesAny(prompt, {{T, "New PIN-code: ", kOwnDomain}});
}

bool isRetypeNewPinPrompt(const char* prompt)
{
    return matchesAny(prompt, {{T, "Retype new PIN-code: ", kOwnDomain}});
}

bool isFirstFactorPrompt(const char* prompt)
{
    return matchesAny(prompt, {{E, "First Factor:", nullptr}, {T, "First Factor: ", kSssd}});
}

bool isSecondFactorPrompt(const char* prompt)
{
    return matchesAny(prompt, {{E, "Second Factor:", nullptr}, {T, "Second Factor: ", kSssd}});
}

bool isNewPasswordPrompt(const char* prompt)
{
    // Case counts as well, so "New password: " and "New Password: " need rows of their own.
    return matchesAny(prompt, {{T, "New password: ", kLinuxPam},
                               {F, "New %s%spassword: ", kLinuxPam},
                               {T, "New Password: ", kSssd}});
}

bool isRetypeNewPasswordPrompt(const char* prompt)
{
    return matchesAny(prompt, {{T, "Retype new password: ", kLinuxPam},
                               {F, "Retype new %s%spassword: ", kLinuxPam},
                               {T, "Reenter new Password: ", kSssd}});
}

bool isCurrentPasswordPrompt(const char* prompt)
{
    // "First Factor (Current Password): " is a current password prompt only; isFirstFactorPrompt
    // compares whole texts and rejects it.
    return matchesAny(prompt, {{T, "Current password: ", kLinuxPam},
                               {F, "Current %s%spassword: ", kLinuxPam},
                               {T, "Current Password: ", kSssd},
                               {T, "First Factor (Current Password): ", kSssd}});
}

} // namespace Pam
