#include "utils/ConsolePrompt.h"

#include <termios.h>
#include <unistd.h>

#include <iostream>

namespace Utils {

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

std::string askWord(const std::string& prompt)
{
    std::cout << prompt << ": ";
    std::string word;
    std::cin >> word;
    return word;
}

std::string askLine(const std::string& prompt)
{
    std::cout << prompt << ": " << std::flush;
    std::string line;
    std::getline(std::cin, line);
    return line;
}

SecureString askPassword(const std::string& prompt)
{
    const EchoOffScope echoOff;
    std::cout << prompt << ": ";
    SecureString word;
    std::cin >> word;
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
