// Stands between a logon screen and its PAM conversation: queues every
// prompt, answers it from what the user entered, holds back a prompt whose
// value the user has not given yet, and turns PAM's texts and outcome into
// signals. The same class serves the greeter and the lock screen; it never
// sees which driver it has. Lives on the GUI thread.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>

#include "managers/PamManager.h"
#include "managers/PamRequestKind.h"
#include "primitives/records/AuthTokDesc.h"
#include "primitives/records/Username.h"
#include "utils/SecureString.h"

class QTimer;

namespace Managers {

class LoginManager : public QObject {
    Q_OBJECT

public:
    explicit LoginManager(std::shared_ptr<PamManager>&& pamManager);
    ~LoginManager() override;

    // Starts an attempt, or answers the prompts already waiting.
    void login(const Username& user, const Primitives::AuthTokDesc& authTok, const std::optional<QString>& tokenId);
    // Supplies the secrets of a change PAM asked for; starts nothing.
    void changeAuthTok(const Username& user, const Primitives::AuthTokDesc& currentAuthTok,
                       const Primitives::AuthTokDesc& newAuthTok);
    void cancelAuthTokChange();
    // Once the successful logon has been shown.
    void finishLogin();

public slots:
    void setSessionHint(const QString& userSession);
    // Ends the attempt with the message as its error (an attempt or a
    // strong-password regeneration that takes too long).
    void interrupt(const QString& message);

signals:
    void loginFailed(QString error);
    void successLogin();
    void errorReceived(QString error);
    void passwordChangeRequested();
    void strongPasswordStatusChanged(bool valid);
    void tokenTouchRequested();

private:
    void queueRequest(const QString& request);
    // What a tagged driver's conversation start or end means here.
    void onConversationStarted(quint64 conversation);
    void abandonConversation();
    void handlePendingRequests();
    // False: the prompt waits for a value the user has not given yet.
    bool handleRequest(const QString& request);
    bool answerAuthTok(const QString& request, PamRequestKind kind);
    void handleMessage(const QString& message);
    void handleError(const QString& error);
    // The label stands for the answer in the trace, so no secret is traced.
    void answerGreeter(const Utils::SecureString& answer, const QString& label);
    // The driver's outcome; dropped when it belongs to an abandoned attempt.
    void onDriverFailed();
    void onDriverSucceeded();
    bool abandonedOutcome(const char* outcome) const;
    // Ends the running attempt from this side: the driver abandons the
    // conversation first, so that nothing it still reports counts, and only
    // then the screen hears of the failure.
    void endAttempt(const QString& error);
    void failLogin();
    // An empty answer, which makes PAM start the authentication afresh,
    // after every stored value and queued prompt is dropped.
    void resetAuth();
    void resetState();
    void flushPendingError();

    std::deque<QString> requests_;
    std::optional<Username> user_;
    std::optional<Utils::SecureString> authTok_;
    std::optional<Utils::SecureString> otp_;
    std::optional<Utils::SecureString> oldAuthTok_;
    std::optional<Utils::SecureString> newAuthTok_;
    std::optional<Utils::SecureString> newAuthTokConfirm_;
    std::optional<QString> tokenId_;
    std::optional<int> authTokType_;
    std::optional<QString> pendingError_;
    std::shared_ptr<PamManager> pamManager_;
    bool authTokChangeMode_ = false;
    bool strongPasswordFailed_ = false;
    QTimer* requestTimer_;
    // Tells handlePendingRequests that answering a prompt reset the state.
    std::uint64_t resets_ = 0;
    // The tagged driver's conversation whose prompts are answered; none
    // while an abandoned one may still send its last prompts.
    std::uint64_t conversation_ = 0;
    bool abandoned_ = false;
    // Between login and the attempt's end; an attempt ended here (time-out,
    // unknown prompt, cancelled change) stays abandoned until the next
    // login, and whatever its driver still reports is dropped.
    enum class Attempt { None, Running, Abandoned };
    Attempt attempt_ = Attempt::None;
};

} // namespace Managers
