#include "utils/ConsolePrompt.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <system_error>

#include "utils/Random.h"
#include "utils/ScopeGuard.h"

namespace Utils {

namespace {

// The white space of the "C" locale, as stream extraction skips it.
constexpr bool isBlank(char byte) noexcept
{
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' || byte == '\r';
}

// The next byte of standard input; false at its end.
bool readByte(char& byte)
{
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
        if (got == 1) {
            return true;
        }
        if (got == 0) {
            return false;
        }
        if (errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), "Can't read the standard input");
        }
    }
}

enum class ByteRole { Kept, Skipped, Ends };

// Bytes into the text as `roleOf` tells, until a byte ends it (taken, not
// kept) or the input ends. Only the one byte in hand ever sits outside the
// text, and it is wiped on every way out.
template <typename RoleOf>
SecureString readInput(RoleOf roleOf)
{
    SecureString text;
    char byte = 0;
    const ScopeGuard wipeByte([&byte] { wipeMemory(&byte, sizeof byte); });
    while (readByte(byte)) {
        const ByteRole role = roleOf(text, byte);
        if (role == ByteRole::Ends) {
            break;
        }
        if (role == ByteRole::Kept) {
            text.push_back(byte);
        }
    }
    return text;
}

std::string plain(const SecureString& text)
{
    return {text.begin(), text.end()};
}

} // namespace

void setStdinEcho(bool on) noexcept
{
    termios settings{};
    if (::tcgetattr(STDIN_FILENO, &settings) != 0) {
        return;
    }
    if (on) {
        settings.c_lflag |= ECHO;
    } else {
        settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    }
    ::tcsetattr(STDIN_FILENO, TCSANOW, &settings);
}

SecureString readInputLine()
{
    return readInput([](const SecureString&, char byte) { return byte == '\n' ? ByteRole::Ends : ByteRole::Kept; });
}

SecureString readInputWord()
{
    return readInput([](const SecureString& word, char byte) {
        if (!isBlank(byte)) {
            return ByteRole::Kept;
        }
        return word.empty() ? ByteRole::Skipped : ByteRole::Ends;
    });
}

std::string askWord(const std::string& prompt)
{
    std::cout << prompt << ": " << std::flush;
    return plain(readInputWord());
}

std::string askLine(const std::string& prompt)
{
    std::cout << prompt << ": " << std::flush;
    return plain(readInputLine());
}

SecureString askPassword(const std::string& prompt)
{
    const EchoOffScope echoOff;
    std::cout << prompt << ": " << std::flush;
    SecureString word = readInputWord();
    // The user's Enter was not echoed.
    std::cout << std::endl;
    return word;
}

std::optional<SecureString> askNewPassword(const std::string& login)
{
    SecureString first = askPassword("Enter new password for user " + login);
    const SecureString second = askPassword("Confirm new password");
    if (first != second) {
        return std::nullopt;
    }
    return first;
}

} // namespace Utils
