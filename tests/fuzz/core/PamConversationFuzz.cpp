// The conversation function of Pam::PamClient, called as libpam calls it:
// an array of pointers to messages (count, style and text from the input),
// handlers that answer as the greeter does or fail, and the responses
// freed as libpam frees them. The result, every response and the order of
// the handlers' calls are checked; the sanitizers see what is leaked or
// freed twice.
#include <security/pam_appl.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "core/PamClient.h"
#include "core/PamPrompts.h"
#include "utils/SecureString.h"
#include "FuzzCheck.h"

namespace {

enum class Action { Recognise, Fail, Empty, InnerNul, Long, Count };

struct Message {
    int style;
    Action action;
    std::string text;
};

// What a handler answers for a message; the conversation hands on the text
// up to its first NUL.
std::string answerFor(const Message& message)
{
    switch (message.action) {
    case Action::Recognise:
        if (Pam::isPinPrompt(message.text.c_str()) || Pam::isNewPinPrompt(message.text.c_str())) {
            return "12345678";
        }
        if (Pam::isLoginPrompt(message.text.c_str())) {
            return "alice";
        }
        return message.text;
    case Action::Empty:
        return {};
    case Action::InnerNul:
        return message.text + std::string(1, '\0') + "after the end";
    case Action::Long:
        return message.text + "-long-enough-to-leave-the-string-object";
    default:
        throw std::runtime_error("the handler gives up");
    }
}

bool isPromptStyle(int style) { return style == PAM_PROMPT_ECHO_OFF || style == PAM_PROMPT_ECHO_ON; }

bool isKnownStyle(int style) { return isPromptStyle(style) || style == PAM_ERROR_MSG || style == PAM_TEXT_INFO; }

// The handlers are called once per message, in order, with its text.
class Handlers {
public:
    explicit Handlers(const std::vector<Message>& messages) : messages_(messages) {}

    Pam::ConversationHandlers make(unsigned missing)
    {
        Pam::ConversationHandlers handlers{
            [this](const char* text) { note(text); },
            [this](const char* text) { note(text); },
            [this](const char* text) { return answer(text); },
            [this](const char* text) { return Utils::SecureString(answer(text).c_str()); },
        };
        // An unset handler is a caller's mistake that must fail the
        // conversation, not crash it.
        switch (missing) {
        case 1: handlers.onTextInfo = nullptr; break;
        case 2: handlers.onErrorMessage = nullptr; break;
        case 3: handlers.onPromptEchoOn = nullptr; break;
        case 4: handlers.onPromptEchoOff = nullptr; break;
        default: break;
        }
        return handlers;
    }

    std::size_t calls() const { return calls_; }

private:
    const Message& next(const char* text)
    {
        check(calls_ < messages_.size());
        const Message& message = messages_[calls_++];
        check(text == message.text.c_str());
        return message;
    }

    void note(const char* text)
    {
        if (next(text).action == Action::Fail) {
            throw std::runtime_error("the handler gives up");
        }
    }

    std::string answer(const char* text) { return answerFor(next(text)); }

    const std::vector<Message>& messages_;
    std::size_t calls_ = 0;
};

// Which handler a style reaches: the numbering of make()'s "missing".
unsigned handlerOf(int style)
{
    switch (style) {
    case PAM_TEXT_INFO: return 1;
    case PAM_ERROR_MSG: return 2;
    case PAM_PROMPT_ECHO_ON: return 3;
    case PAM_PROMPT_ECHO_OFF: return 4;
    default: return 0;
    }
}

// As libpam's _pam_drop_reply.
void dropReply(pam_response* reply, int replies)
{
    for (int i = 0; i < replies; ++i) {
        if (reply[i].resp != nullptr) {
            std::memset(reply[i].resp, 0, std::strlen(reply[i].resp));
            std::free(reply[i].resp);
        }
    }
    std::free(reply);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const std::uint8_t flags = input.byte();
    const bool noResponses = (flags & 0x01) != 0;
    const bool noMessages = (flags & 0x02) != 0;
    const bool noData = (flags & 0x04) != 0;
    const unsigned missing = (flags >> 3) & 0x07;
    const int count = static_cast<std::int8_t>(input.byte());

    std::vector<Message> messages;
    for (int i = 0; i < count; ++i) {
        const int style = static_cast<std::int8_t>(input.byte());
        const auto action = static_cast<Action>(input.byte() % static_cast<unsigned>(Action::Count));
        messages.push_back({style, action, input.text()});
    }
    std::vector<pam_message> records;
    for (const auto& message : messages) {
        records.push_back({message.style, message.text.c_str()});
    }
    std::vector<const pam_message*> pointers;
    for (const auto& record : records) {
        pointers.push_back(&record);
    }

    Handlers handlers(messages);
    Pam::ConversationHandlers callbacks = handlers.make(missing);
    auto* const untouched = reinterpret_cast<pam_response*>(&callbacks); // must be overwritten
    pam_response* responses = untouched;
    const int result = Pam::PamClient::conversation(count, noMessages ? nullptr : pointers.data(),
                                                    noResponses ? nullptr : &responses,
                                                    noData ? nullptr : &callbacks);

    // Where the conversation must stop: a bad call, an unknown style, a
    // missing or failing handler.
    bool fails = noResponses || count < 0 || (count > 0 && noMessages) || noData;
    std::size_t expectedCalls = 0;
    for (std::size_t i = 0; !fails && i < messages.size(); ++i) {
        const Message& message = messages[i];
        if (!isKnownStyle(message.style) || handlerOf(message.style) == missing) {
            fails = true;
        } else {
            ++expectedCalls;
            fails = message.action == Action::Fail;
        }
    }
    check(handlers.calls() == expectedCalls);
    if (fails) {
        check(result == PAM_CONV_ERR);
        check(responses == (noResponses ? untouched : nullptr));
        return 0;
    }
    check(result == PAM_SUCCESS);
    check(responses != nullptr);
    for (int i = 0; i < count; ++i) {
        check(responses[i].resp_retcode == 0);
        if (isPromptStyle(messages[i].style)) {
            check(responses[i].resp != nullptr);
            check(std::strcmp(responses[i].resp, answerFor(messages[i]).c_str()) == 0);
        } else {
            check(responses[i].resp == nullptr);
        }
    }
    dropReply(responses, count);
    return 0;
}
