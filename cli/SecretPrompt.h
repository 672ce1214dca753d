// Secrets typed at the terminal: the echo is off while they are read and on
// again on every way out, an interrupt from the keyboard included.
#pragma once

#include <string_view>

#include "utils/SecureString.h"

namespace Kestrix {

// Echo off for the scope's life. An interrupt, quit or termination signal
// meanwhile switches the echo on again before the signal ends the program
// as it would have without this scope. Scopes nest: the echo comes back when
// the outermost one ends.
class NoEchoScope {
public:
    NoEchoScope();
    NoEchoScope(const NoEchoScope&) = delete;
    NoEchoScope& operator=(const NoEchoScope&) = delete;
    ~NoEchoScope();
};

// Writes the prompt as it is to standard output, reads one line without
// echo (Utils::readInputLine: straight from descriptor 0, nothing read past
// its line feed) and ends the line on the output. Empty for an empty line
// and at the end of input.
Utils::SecureString readSecretLine(std::string_view prompt);

} // namespace Kestrix
