#include "core/PamExceptions.h"

#include <clocale>
#include <string>

#include <security/pam_appl.h>

namespace Pam {

namespace {

std::string describe(pam_handle* handle, int code)
{
    const char* text = pam_strerror(handle, code);
    return text != nullptr ? text : std::string();
}

// The English text of a PAM code: the process locale is switched to "C" for
// the one call and put back afterwards.
std::string describeInC(pam_handle* handle, int code)
{
    const char* current = std::setlocale(LC_ALL, nullptr);
    const std::string previous = current != nullptr ? current : "C";
    std::setlocale(LC_ALL, "C");
    std::string text = describe(handle, code);
    std::setlocale(LC_ALL, previous.c_str());
    return text;
}

} // namespace

PamCodeException::PamCodeException(int code, pam_handle* handle)
    : PamException(Kestrix::ErrorText{describeInC(handle, code), describe(handle, code)}), code_(code)
{
}

} // namespace Pam
