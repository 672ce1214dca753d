// The stand-in display manager's PAM conversation: a real transaction of
// the service through the foundation's PAM client, on a thread of its own,
// with no user preset. Authentication, account check and, when the account
// asks for it, the change of the expired secret. Every signal is emitted on
// the GUI thread; a conversation abandoned by a new enableGenericMode says
// nothing more.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <LocalAuthManager.h>

#include "CallLog.h"
#include "utils/SecureString.h"

namespace GreeterHost {

class PamLocalAuthManager final : public LocalAuthManager {
public:
    PamLocalAuthManager(std::string service, CallLog& log);
    PamLocalAuthManager(const PamLocalAuthManager&) = delete;
    PamLocalAuthManager& operator=(const PamLocalAuthManager&) = delete;
    // Abandons a running conversation and waits for its thread.
    ~PamLocalAuthManager() override;

    // Without a conversation the answer is dropped.
    void sendAnswerToPam(const QString& answer) override;
    void enableGenericMode() override;
    // Refuses the waiting prompt of a secret change, which fails the
    // conversation; outside a change it does nothing.
    void newPasswordInsertionRejected() override;

private:
    // What the GUI thread and one conversation's thread share.
    struct Conversation {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<Utils::SecureString> answers;
        bool abandoned = false;
        bool rejected = false;
        bool changingSecret = false;
    };

    void abandonConversation();
    void converse(std::shared_ptr<Conversation> conversation, unsigned generation);
    Utils::SecureString awaitAnswer(Conversation& conversation);
    // Runs the emission on the GUI thread unless the conversation has been
    // replaced by then.
    template <typename Emission>
    void post(unsigned generation, Emission emission);

    std::string service_;
    CallLog& log_;
    std::shared_ptr<Conversation> conversation_;
    unsigned generation_ = 0;
    std::thread worker_;
};

} // namespace GreeterHost
