// The display manager's PAM conversation. In generic mode it runs a fresh
// conversation with no user preset (a running one is abandoned, without an
// outcome); each prompt is announced once and waits for one answer.
#pragma once

#include <QString>

#include "Manager.h"

class LocalAuthManager : public Manager {
    Q_OBJECT

public:
    using Manager::Manager;
    ~LocalAuthManager() override;

    // The answer to the oldest prompt still waiting.
    virtual void sendAnswerToPam(const QString& answer) = 0;
    virtual void enableGenericMode() = 0;
    // Refuses the new secret that PAM asks for; the conversation fails.
    virtual void newPasswordInsertionRejected() = 0;

signals:
    void messageReceived(const QString& message);
    // echo: whether the answer may be shown as it is typed.
    void requestReceived(const QString& prompt, bool echo);
    // duringChange: the error came while a new secret was asked for.
    void pamErrorReceived(const QString& message, bool duringChange);
    void loginFailed();
    void successLogin();
};
