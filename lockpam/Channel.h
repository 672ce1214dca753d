// The helper's side of the lock screen's PAM channel: each PAM text goes out
// as one compact JSON object {"KEY":"text"} and a line feed on the output
// descriptor; each answer comes back as one line on standard input.
#pragma once

#include <string>

#include "core/PamClient.h"
#include "core/PamExceptions.h"
#include "utils/SecureString.h"

namespace Pam {

// Thrown by every channel operation once SIGINT has come.
class ConversationAbort : public PamException {
public:
    ConversationAbort() : PamException(std::string("Conversation aborted")) {}
};

} // namespace Pam

namespace LockPam {

class Channel {
public:
    explicit Channel(int outputDescriptor) noexcept : output_(outputDescriptor) {}

    // Throws when the text is not valid UTF-8. A failing write goes
    // unnoticed: a starter that has gone learns nothing from it anyway.
    void sendMessage(const char* key, const char* text) const;
    // The next line without its line feed; what was read before the end of
    // input when it ends first.
    Utils::SecureString readAnswer() const;

    // The four handlers over this channel; the channel must outlive them.
    Pam::ConversationHandlers handlers() const;

private:
    int output_;
};

} // namespace LockPam
