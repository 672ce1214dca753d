// The words the suite's reports use for how an account logs on.
#pragma once

#include <string_view>

#include "token/AccountKinds.h"

namespace Kestrix {

// "certificate", "strong password", or "bad (unknown)" for any other value;
// not translated.
std::string_view authTypeDescription(AuthType type) noexcept;

} // namespace Kestrix
