// The prompt recognisers on the texts that PAM modules and sssd send, in
// the C locale and in Russian (Debian's Linux-PAM catalogue or the test
// catalogue of its templates, the test catalogues of sssd and the suite);
// a template filled in as a translation might hold it; the certificate
// expiry warning for a number of days. Input: a byte choosing the
// language, two bytes of days, then NUL-separated texts: the prompt, a
// template, its two fillings.
#include <libintl.h>

#include <boost/format.hpp>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzInput.h"
#include "core/CertificateExpiry.h"
#include "core/PamPrompts.h"
#include "core/TranslatedFormat.h"
#include "FuzzCheck.h"

namespace {

constexpr const char* kDomains[] = {"Linux-PAM", "sssd", ""};

struct Language {
    bool russian = false;
    bool pamTemplates = false;
    bool operator==(const Language&) const = default;
};

// Switched only when it changes: gettext drops its caches on every switch.
void use(const Language& language)
{
    static Language current;
    if (language == current) {
        return;
    }
    std::setlocale(LC_ALL, language.russian ? "ru_RU.UTF-8" : "C");
    bindtextdomain("Linux-PAM", language.pamTemplates ? KESTRIX_TEST_TEMPLATE_CATALOGUES : "/usr/share/locale");
    current = language;
}

using Recogniser = bool (*)(const char*);

constexpr Recogniser kRecognisers[] = {
    Pam::isLoginPrompt,       Pam::isPasswordPrompt,         Pam::isPinPrompt,
    Pam::isNewPinPrompt,      Pam::isRetypeNewPinPrompt,     Pam::isFirstFactorPrompt,
    Pam::isSecondFactorPrompt, Pam::isNewPasswordPrompt,     Pam::isRetypeNewPasswordPrompt,
    Pam::isCurrentPasswordPrompt,
};

// Faults of Boost.Format 1.74 itself, which catalogue templates do not
// reach: a directive's numbers (argument, width, precision) are read into
// an int without a bound, so ten digits overflow it and a long width pads
// to that many bytes; and a tabulation directive whose fill character is
// '%' ("%T%%", "%5T%%") makes the parser write past its table of
// directives. Such templates are left out.
bool troublesBoostFormat(const std::string& pattern)
{
    if (pattern.find("T%") != std::string::npos) {
        return true;
    }
    std::size_t run = 0;
    for (const char c : pattern) {
        run = c >= '0' && c <= '9' ? run + 1 : 0;
        if (run > 6) {
            return true;
        }
    }
    return false;
}

// In the C locale nothing is translated: the filled template alone counts.
void checkTemplate(const std::string& prompt, const std::string& pattern, const char* domain, const std::string& first,
                   const std::string& second, bool inC)
{
    try {
        const bool matches = Utils::matchesTranslatedFormat(prompt, pattern, domain, first, second);
        if (inC) {
            check(matches == (prompt == (boost::format(pattern) % first % second).str()));
        }
    } catch (const boost::io::format_error&) {
        // A template that does not take both fillings, as documented.
    }
}

void checkExpiryMessage(int days)
{
    const auto message = Kestrix::certificateExpiryMessage(days);
    if (days >= 30) {
        check(!message.has_value());
        return;
    }
    check(message.has_value() && !message->empty());
    if (days > 0) {
        check(message->find(std::to_string(days)) != std::string::npos);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ::setenv("LOCPATH", KESTRIX_TEST_LOCPATH, 1);
    // LANGUAGE would override the locale's choice of catalogues.
    ::unsetenv("LANGUAGE");
    bindtextdomain("kestrixsuite", KESTRIX_TEST_CATALOGUES);
    bindtextdomain("sssd", KESTRIX_TEST_CATALOGUES);
    if (std::setlocale(LC_ALL, "ru_RU.UTF-8") == nullptr) {
        std::abort(); // the build makes the locale; without it half the target is gone
    }
    std::setlocale(LC_ALL, "C");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const std::uint8_t choice = input.byte();
    use({(choice & 1) != 0, (choice & 2) != 0});
    const auto low = input.byte();
    const auto high = input.byte();
    const int days = static_cast<std::int16_t>(low | high << 8);
    const std::string prompt = input.text();
    const std::string pattern = input.text();
    const std::string first = input.text();
    const std::string second = input.text();

    for (const Recogniser recognise : kRecognisers) {
        recognise(prompt.c_str());
    }
    if (!troublesBoostFormat(pattern)) {
        checkTemplate(prompt, pattern, kDomains[(choice >> 2) % 3], first, second, (choice & 1) == 0);
    }
    // The token model gives nothing below -1.
    checkExpiryMessage(days < -1 ? -1 : days);
    return 0;
}
