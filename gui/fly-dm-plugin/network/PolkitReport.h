// Reading pkaction's verbose report: each implicit authorisation is a
// label, a colon and a value. Blanks are not significant and case is not,
// so the labels are compared lower-cased and without spaces.
#pragma once

#include <string>

namespace Utils::Network {

// Whether the report grants the action without asking: "implicit active:
// yes" for a process with a seat, "implicit any: yes" for one without.
bool reportAllows(std::string report, bool hasSeat);

} // namespace Utils::Network
