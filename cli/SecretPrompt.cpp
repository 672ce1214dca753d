#include "SecretPrompt.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <iostream>

#include "utils/ConsolePrompt.h"

namespace Kestrix {

namespace {

constexpr std::array kRestoringSignals = {SIGINT, SIGQUIT, SIGTERM};

// Scopes open now; only the outermost one switches and installs.
int openScopes = 0;
// What the handler needs, set before it is installed.
termios savedTerminal{};
volatile sig_atomic_t terminalSaved = 0;
std::array<struct sigaction, kRestoringSignals.size()> previousActions{};
std::array<bool, kRestoringSignals.size()> installed{};

extern "C" void restoreTerminalAndDie(int signalNumber)
{
    if (terminalSaved != 0) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    }
    // The default action ends the program, as without the prompt.
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

} // namespace

NoEchoScope::NoEchoScope()
{
    if (openScopes++ > 0) {
        return;
    }
    terminalSaved = ::tcgetattr(STDIN_FILENO, &savedTerminal) == 0 ? 1 : 0;
    savedTerminal.c_lflag |= ECHO;
    for (std::size_t i = 0; i < kRestoringSignals.size(); ++i) {
        struct sigaction action {};
        action.sa_handler = restoreTerminalAndDie;
        sigemptyset(&action.sa_mask);
        installed[i] = false;
        // A signal the program ignores or handles itself is left alone.
        if (::sigaction(kRestoringSignals[i], nullptr, &previousActions[i]) == 0
            && previousActions[i].sa_handler == SIG_DFL) {
            installed[i] = ::sigaction(kRestoringSignals[i], &action, nullptr) == 0;
        }
    }
    Utils::setStdinEcho(false);
}

NoEchoScope::~NoEchoScope()
{
    if (--openScopes > 0) {
        return;
    }
    Utils::setStdinEcho(true);
    for (std::size_t i = 0; i < kRestoringSignals.size(); ++i) {
        if (installed[i]) {
            ::sigaction(kRestoringSignals[i], &previousActions[i], nullptr);
        }
    }
    terminalSaved = 0;
}

Utils::SecureString readSecretLine(std::string_view prompt)
{
    const NoEchoScope noEcho;
    std::cout << prompt << std::flush;
    Utils::SecureString line = Utils::readInputLine();
    // The user's Enter was not echoed.
    std::cout << std::endl;
    return line;
}

} // namespace Kestrix
