// Questions on the terminal for the command-line tool.
#pragma once

#include <optional>
#include <string>

#include "utils/SecureString.h"

namespace Utils {

// Echo of the terminal on standard input; nothing happens without one.
void setStdinEcho(bool on) noexcept;

// Writes the prompt and ": ", then reads one word (leading blanks skipped,
// the rest of the line left unread). Empty at the end of input.
std::string askWord(const std::string& prompt);
// Writes the prompt and ": ", then reads the whole line, blanks kept, without
// its line feed. Empty at the end of input.
std::string askLine(const std::string& prompt);
// The same with echo off; echo is on again afterwards, also on errors.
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
