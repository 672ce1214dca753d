// Conversation handlers that talk to the person at the terminal.
#pragma once

#include <string>

#include "core/PamClient.h"

namespace Pam {

void consoleTextInfo(const char* text);
void consoleErrorMessage(const char* text);
// Both read one word from descriptor 0 (Utils::readInputWord): leading
// blanks are skipped, the rest of the line stays in the input. The secret
// prompt switches echo off meanwhile.
std::string consolePromptEchoOn(const char* prompt);
Utils::SecureString consolePromptEchoOff(const char* prompt);

// Callers copy this and replace the members they answer differently.
extern const ConversationHandlers kConsoleHandlers;

} // namespace Pam
