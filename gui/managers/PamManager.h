// What the logon screens need of a PAM conversation, whoever drives it (the
// display manager in the greeter, the PAM helper in the lock screen).
#pragma once

#include <cstdint>

#include <QObject>
#include <QString>

#include "utils/SecureString.h"

namespace Managers {

// Drives one conversation at a time. Every prompt is announced once by
// requestReceived and waits for exactly one answer; answers are given in
// prompt order. Signals may come from a thread of the driver's own.
class PamManager : public QObject {
    Q_OBJECT

public:
    ~PamManager() override;

    // Answers the oldest prompt still waiting with the UTF-8 text; an empty
    // text must reach PAM as an empty response, not as a missing one.
    virtual void answer(const Utils::SecureString& answer) = 0;
    // Begins a conversation and returns at once.
    virtual void startAuth() = 0;
    // Abandons the running conversation, also while a prompt waits.
    virtual void abortAuth() = 0;
    // Refuses the secret change PAM asked for; a driver that cannot refuse
    // on its own abandons the conversation instead.
    virtual void rejectAuthTokChange() = 0;
    virtual void setSessionHint(const QString& session) = 0;
    // After successLogin, once the screen has shown the result.
    virtual void finishLogin();

    // A driver that runs every conversation apart (the lock screen's, a
    // helper each) tags them: conversationStarted comes before each
    // conversation's first signal, and an answer goes only into the
    // conversation it names, so that a prompt of an abandoned conversation
    // cannot have its answer land in the next one. Untagged drivers take
    // every answer as the answer of the running conversation.
    virtual bool tagsConversations() const { return false; }
    virtual void answerIn(std::uint64_t conversation, const Utils::SecureString& text)
    {
        (void)conversation;
        answer(text);
    }

signals:
    void conversationStarted(quint64 conversation);
    void errorReceived(QString message);
    void messageReceived(QString message);
    void requestReceived(QString request);
    void loginFailed();
    void successLogin();
};

} // namespace Managers
