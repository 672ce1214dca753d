#include "Channel.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "InterruptFlag.h"
#include "utils/ConsolePrompt.h"
#include "utils/Random.h"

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
    Utils::SecureString answer;
    // A byte at a time straight from the descriptor, each after a wait that
    // SIGINT ends: nothing is buffered past the line, and no read blocks.
    char byte = 0;
    for (;;) {
        if (!waitUntilReadable(STDIN_FILENO)) {
            Utils::wipeMemory(&byte, sizeof byte);
            throw Pam::ConversationAbort();
        }
        const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0 || byte == '\n') {
            break;
        }
        answer.push_back(byte);
    }
    Utils::wipeMemory(&byte, sizeof byte);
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
