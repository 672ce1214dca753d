// One-line notices of the tool on a stream: only the prefix "Warning: " is
// coloured; the colour reaches a terminal only. Their texts may carry what a
// token, a certificate or a PAM module said: control characters other than
// the line feed are shown as \xHH escapes.
#pragma once

#include <ostream>
#include <string_view>

namespace Kestrix {

// Yellow "Warning: ", the text, a line feed.
void printWarning(std::ostream& stream, std::string_view text);
// Red "Error: ", the text, a line feed.
void printErrorLine(std::ostream& stream, std::string_view text);
// The whole text in red, a line feed.
void printRedLine(std::ostream& stream, std::string_view text);
// A text message of a PAM conversation: on standard output with a line
// feed, flushed.
void consoleTextHandler(const char* text);

} // namespace Kestrix
