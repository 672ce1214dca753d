// The text to show the user for the exception being handled.
#pragma once

#include <string>

namespace Kestrix {

// The user message of a Kestrix::KestrixException when it has one; the
// default text (already translated) for any other standard exception; the
// translated "An unknown error has occurred" for anything else. Meant for
// catch handlers; never throws.
std::string currentErrorText(const std::string& defaultText) noexcept;

} // namespace Kestrix
