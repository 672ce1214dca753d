// Questions on the terminal for the command-line tool. Every answer is read
// from descriptor 0 with read(2), a byte at a time: no stdio or stream
// buffer ever holds what was typed, and nothing after the answer is taken
// from the input, so the next prompt or a program started afterwards finds
// the next line. A prompt reading through std::cin first would buffer ahead
// and take lines away from these: a program asks through these alone.
#pragma once

#include <optional>
#include <string>

#include "utils/SecureString.h"

namespace Utils {

// Echo of the terminal on standard input; nothing happens without one.
void setStdinEcho(bool on) noexcept;

// One line of standard input without its line feed; at the end of input
// what came before it. Empty for an empty line and at the end of input.
// A read that fails throws std::system_error; interrupted reads go on.
SecureString readInputLine();
// One word: leading white space, line feeds included, is skipped, and the
// white space that ends the word is taken; the rest of the line stays.
// Empty at the end of input. Fails as readInputLine does.
SecureString readInputWord();

// Writes the prompt and ": ", then reads one word. Empty at the end of
// input.
std::string askWord(const std::string& prompt);
// Writes the prompt and ": ", then reads the whole line, blanks kept,
// without its line feed. Empty at the end of input.
std::string askLine(const std::string& prompt);
// One word with echo off; echo is on again afterwards, also on errors.
SecureString askPassword(const std::string& prompt);
// Asks twice; empty when the answers differ.
std::optional<SecureString> askNewPassword(const std::string& login);

// Restores the terminal's echo when the scope ends.
class EchoOffScope {
public:
    EchoOffScope() noexcept { setStdinEcho(false); }
    EchoOffScope(const EchoOffScope&) = delete;
    EchoOffScope& operator=(const EchoOffScope&) = delete;
    ~EchoOffScope() { setStdinEcho(true); }
};

} // namespace Utils
