// The warning about the user's certificate running out.
#pragma once

#include <optional>
#include <string>

namespace Kestrix {

// -1: expired; 0: expiring today; 1 to 29: in so many days (the plural form
// the catalogue picks); 30 or more: no warning. Translated in the suite's
// text domain.
std::optional<std::string> certificateExpiryMessage(int daysLeft);

} // namespace Kestrix
