// The administrator's yes to a question the command has just written.
#pragma once

#include <istream>

namespace Kestrix {

// One line from the stream: "y" or "yes" in any letter case returns; any
// other answer, an empty line or the end of input throws std::runtime_error
// "Operation was canceled".
void confirmOperation(std::istream& input);

} // namespace Kestrix
