#include "core/ConsoleHandlers.h"

#include <iostream>

#include "utils/ConsolePrompt.h"

namespace Pam {

void consoleTextInfo(const char* text)
{
    std::cout << text << std::endl;
}

void consoleErrorMessage(const char* text)
{
    std::cerr << text << std::endl;
}

std::string consolePromptEchoOn(const char* prompt)
{
    std::cout << prompt << std::flush;
    const Utils::SecureString answer = Utils::readInputWord();
    return {answer.begin(), answer.end()};
}

Utils::SecureString consolePromptEchoOff(const char* prompt)
{
    // Echo off before the prompt shows: keys typed ahead of it stay hidden.
    const Utils::EchoOffScope echoOff;
    std::cout << prompt << std::flush;
    Utils::SecureString answer = Utils::readInputWord();
    std::cout << std::endl;
    return answer;
}

const ConversationHandlers kConsoleHandlers{consoleTextInfo, consoleErrorMessage, consolePromptEchoOn,
                                            consolePromptEchoOff};

} // namespace Pam
