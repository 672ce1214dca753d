#include "Channel.h"

#include <cstdio>
#include <iostream>

#include <nlohmann/json.hpp>

#include "InterruptFlag.h"
#include "utils/ConsolePrompt.h"

namespace LockPam {

namespace {

void throwWhenInterrupted()
{
    if (interrupted()) {
        throw Pam::ConversationAbort();
    }
}

} // namespace

void Channel::sendMessage(const char* key, const char* text) const
{
    throwWhenInterrupted();
    const nlohmann::json message{{key, text}};
    // Compact, raw UTF-8, and a throw on a text that is not UTF-8. Escaping
    // keeps every line feed of the text out of the framing.
    const std::string line = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    ::dprintf(output_, "%s\n", line.c_str());
}

Utils::SecureString Channel::readAnswer() const
{
    throwWhenInterrupted();
    Utils::SecureString answer;
    std::getline(std::cin, answer);
    // A SIGINT while waiting ends the read early.
    throwWhenInterrupted();
    return answer;
}

Pam::ConversationHandlers Channel::handlers() const
{
    return {
        [this](const char* text) { sendMessage("MSG", text); },
        [this](const char* text) { sendMessage("ERR", text); },
        [this](const char* prompt) {
            sendMessage("PROMPT", prompt);
            const Utils::SecureString answer = readAnswer();
            return std::string(answer.data(), answer.size());
        },
        [this](const char* prompt) {
            sendMessage("PROMPT", prompt);
            const Utils::EchoOffScope noEcho;
            return readAnswer();
        },
    };
}

} // namespace LockPam
