/*
 * Builds both texts of a PAM error by calling pam_strerror twice, first in the locale in force and
 * then under "C", with a scope object putting the locale back.
 */
#include "core/PamExceptions.h"

#include <clocale>
#include <string>

#include <security/pam_appl.h>

namespace Pam {

namespace {

std::string describe(pam_handle* handle, int code)
{
    const char* text = pam_strerror(handle, code);
    // Building a std::string from a null pointer is undefined, hence the test.
    return text != nullptr ? text : std::string();
}

// Puts the saved locale back when the scope ends, also on an exception.
class LocaleRestore {
public:
    LocaleRestore()
    {
        // A null locale only queries. The name is copied because a later setlocale may overwrite
        // it.
        const char* current = std::setlocale(LC_ALL, nullptr);
        saved_ = current != nullptr ? current : "";
    }
    LocaleRestore(const LocaleRestore&) = delete;
    LocaleRestore& operator=(const LocaleRestore&) = delete;
    ~LocaleRestore()
    {
        if (!saved_.empty()) {
            std::setlocale(LC_ALL, saved_.c_str());
        }
    }

private:
    std::string saved_;
};

// The English text of a PAM code.
std::string describeInC(pam_handle* handle, int code)
{
    // Must come before the switch to save the old locale; it is destroyed after the returned
    // string is built.
    const LocaleRestore restore;
    std::setlocale(LC_ALL, "C");
    return describe(handle, code);
}

} // namespace

Kestrix::ErrorText describePamError(int code, pam_handle* handle)
{
    std::string userText = describe(handle, code);
    return {describeInC(handle, code), std::move(userText)};
}

PamCodeException::PamCodeException(int code, pam_handle* handle)
    : PamException(describePamError(code, handle)), code_(code)
{
}

} // namespace Pam
