#include "managers/LoginManager.h"

#include <array>
#include <string>

#include <QTimer>

#include "core/Logger.h"
#include "core/PamPrompts.h"
#include "core/Translate.h"

namespace Managers {

namespace {

// Prompts that arrive together are answered in one pass.
constexpr int kRequestBatchMs = 500;

// Texts of the suite's PAM module, compared with what it sends.
constexpr const char* kStrongPasswordStarted = "Strong password regeneration started";
constexpr const char* kStrongPasswordFinished = "Strong password regeneration finished";
constexpr const char* kStrongPasswordFailed = "Strong password regeneration failed";
constexpr const char* kTouchToken = "Touch the token when the LED starts blinking rapidly";
// Follows the real cause in the same attempt and would hide it.
constexpr const char* kUnexpectedError = "Unexpected authentication error";
// Conditions of the host that the logon screens show in their own way.
constexpr std::array kHiddenErrors = {
    "No PKCS libraries found. Connected devices won't be shown.",
    "Couldn't parse the local account records on the PC",
    "Couldn't parse the kestrix configuration file",
    "Couldn't parse the account records on the token",
};

Utils::SecureString utf8(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return Utils::SecureString(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void trace(const QString& text, const std::source_location& location = std::source_location::current())
{
    Kestrix::logger().logDebug(text.toStdString(), location);
}

} // namespace

LoginManager::LoginManager(std::shared_ptr<PamManager>&& pamManager)
    : pamManager_(std::move(pamManager)), requestTimer_(new QTimer(this))
{
    requestTimer_->setSingleShot(true);
    connect(requestTimer_, &QTimer::timeout, this, &LoginManager::handlePendingRequests);

    PamManager* driver = pamManager_.get();
    connect(driver, &PamManager::conversationStarted, this, &LoginManager::onConversationStarted);
    connect(driver, &PamManager::requestReceived, this, &LoginManager::queueRequest);
    connect(driver, &PamManager::messageReceived, this, &LoginManager::handleMessage);
    connect(driver, &PamManager::errorReceived, this, &LoginManager::handleError);
    connect(driver, &PamManager::loginFailed, this, &LoginManager::onDriverFailed);
    connect(driver, &PamManager::successLogin, this, &LoginManager::onDriverSucceeded);
}

LoginManager::~LoginManager() = default;

void LoginManager::login(const Username& user, const Primitives::AuthTokDesc& authTok,
                         const std::optional<QString>& tokenId)
{
    strongPasswordFailed_ = false;
    user_ = user;
    authTok_ = authTok.secret;
    authTokType_ = authTok.type;
    otp_ = authTok.otp;
    tokenId_ = tokenId;
    authTokChangeMode_ = false;
    attempt_ = Attempt::Running;

    if (requests_.empty()) {
        pamManager_->startAuth();
    } else {
        // The prompts already waiting need no batching delay.
        handlePendingRequests();
    }
}

void LoginManager::changeAuthTok(const Username& user, const Primitives::AuthTokDesc& currentAuthTok,
                                 const Primitives::AuthTokDesc& newAuthTok)
{
    user_ = user;
    authTok_ = currentAuthTok.secret;
    oldAuthTok_ = currentAuthTok.secret;
    authTokType_ = currentAuthTok.type;
    newAuthTok_ = newAuthTok.secret;
    newAuthTokConfirm_ = newAuthTok.secret;
    otp_ = newAuthTok.otp;
    // The next change prompt sets it again.
    authTokChangeMode_ = false;

    handlePendingRequests();
}

void LoginManager::cancelAuthTokChange()
{
    abandonConversation();
    attempt_ = Attempt::Abandoned;
    resetState();
    pamManager_->rejectAuthTokChange();
}

void LoginManager::finishLogin()
{
    pamManager_->finishLogin();
}

void LoginManager::setSessionHint(const QString& userSession)
{
    pamManager_->setSessionHint(userSession);
}

void LoginManager::interrupt(const QString& message)
{
    endAttempt(message);
}

void LoginManager::endAttempt(const QString& error)
{
    abandonConversation();
    attempt_ = Attempt::Abandoned;
    // A success that comes after this (an account step that took minutes)
    // must never be acted on: the conversation ends before anything is
    // shown, and the screen's nested event loops only see it ended.
    if (authTokChangeMode_) {
        trace("Interrupted. Failing authtok change");
        pamManager_->rejectAuthTokChange();
    } else {
        trace("Interrupted. Failing auth");
        pamManager_->abortAuth();
    }
    pendingError_ = error;
    failLogin();
}

bool LoginManager::abandonedOutcome(const char* outcome) const
{
    // Not the tagged driver's abandoned conversation: a failure to start the
    // next one comes before it has begun, and must end that attempt.
    if (attempt_ != Attempt::Abandoned) {
        return false;
    }
    trace(QString("Outcome of an abandoned attempt dropped: ") + outcome);
    return true;
}

void LoginManager::onDriverFailed()
{
    if (abandonedOutcome("failure")) {
        return;
    }
    attempt_ = Attempt::None;
    failLogin();
}

void LoginManager::onDriverSucceeded()
{
    if (abandonedOutcome("success")) {
        return;
    }
    attempt_ = Attempt::None;
    emit successLogin();
}

void LoginManager::onConversationStarted(quint64 conversation)
{
    conversation_ = conversation;
    abandoned_ = false;
}

void LoginManager::abandonConversation()
{
    abandoned_ = pamManager_->tagsConversations();
}

void LoginManager::queueRequest(const QString& request)
{
    if (abandoned_) {
        trace("Prompt of an abandoned conversation dropped: " + request);
        return;
    }
    requests_.push_back(request);
    requestTimer_->start(kRequestBatchMs);
}

void LoginManager::handlePendingRequests()
{
    while (!requests_.empty()) {
        // A copy: answering may reset the state, which empties the queue.
        const QString request = requests_.front();
        const auto resetsBefore = resets_;
        if (!handleRequest(request)) {
            flushPendingError();
            trace("Handle request later");
            return;
        }
        // After a reset the front is no longer this prompt: a driver that
        // emits on this thread may already have asked the next one, which
        // the timer handles.
        if (requests_.empty() || resets_ != resetsBefore) {
            return;
        }
        requests_.pop_front();
    }
}

bool LoginManager::handleRequest(const QString& request)
{
    trace("Request(genericMode): " + request);
    const PamRequestKind kind = classifyPamRequest(request);
    if (kind == PamRequestKind::NewAuthTok || kind == PamRequestKind::OldAuthTok) {
        authTokChangeMode_ = true;
    }

    switch (kind) {
    case PamRequestKind::Login:
        if (!user_) {
            return false;
        }
        answerGreeter(utf8(user_->toString()), user_->toString());
        user_.reset();
        return true;
    case PamRequestKind::AuthTok:
    case PamRequestKind::FirstFactorAuthTok:
        return answerAuthTok(request, kind);
    case PamRequestKind::NewAuthTok:
        if (!newAuthTok_) {
            flushPendingError();
            emit passwordChangeRequested();
            return false;
        }
        answerGreeter(*newAuthTok_, "NEW_AUTHTOK");
        newAuthTok_.reset();
        return true;
    case PamRequestKind::NewAuthTokConfirm:
        if (!newAuthTokConfirm_) {
            resetAuth();
            return true;
        }
        answerGreeter(*newAuthTokConfirm_, "NEW_AUTHTOK_CONFIRM");
        newAuthTokConfirm_.reset();
        return true;
    case PamRequestKind::OldAuthTok:
        if (!oldAuthTok_) {
            flushPendingError();
            emit passwordChangeRequested();
            return false;
        }
        answerGreeter(*oldAuthTok_, "OLD_AUTHTOK");
        oldAuthTok_.reset();
        return true;
    case PamRequestKind::Otp:
        if (!otp_) {
            return false;
        }
        answerGreeter(*otp_, "OTP");
        otp_.reset();
        return true;
    case PamRequestKind::TokenId:
        // Kept: the module may ask again in the same attempt.
        if (tokenId_) {
            answerGreeter(utf8(*tokenId_), *tokenId_);
        } else {
            answerGreeter({}, "EMPTY_TOKEN_ID");
        }
        return true;
    case PamRequestKind::Unknown:
        break;
    }
    Kestrix::logger().logError("Unknown request received: '" + request.toStdString() + "'");
    if (attempt_ == Attempt::Running) {
        // Nothing the user entered can answer what follows: waiting would
        // only run the attempt into its time-out.
        endAttempt(pendingError_.value_or(QString()));
        return true;
    }
    resetAuth();
    return true;
}

bool LoginManager::answerAuthTok(const QString& request, PamRequestKind kind)
{
    if (!authTok_) {
        resetAuth();
        return true;
    }
    const int requestedType =
        Pam::isPinPrompt(request.toUtf8().constData()) ? Primitives::PinCode : Primitives::Password;
    if (authTokType_ != requestedType) {
        // Kept for a later prompt of its own kind.
        answerGreeter({}, "EMPTY");
        return true;
    }
    // A second factor prompt of its own follows the first factor.
    if (otp_ && kind == PamRequestKind::AuthTok) {
        answerGreeter(*authTok_ + *otp_, "AUTHTOK_WITH_OTP");
        otp_.reset();
    } else {
        answerGreeter(*authTok_, "AUTHTOK");
    }
    authTok_.reset();
    authTokType_.reset();
    return true;
}

void LoginManager::handleMessage(const QString& message)
{
    trace("Message(genericMode): " + message);
    const std::string text = message.toStdString();
    if (Utils::matchesTranslated(text, kStrongPasswordStarted)) {
        emit strongPasswordStatusChanged(false);
    } else if (Utils::matchesTranslated(text, kStrongPasswordFinished)) {
        emit strongPasswordStatusChanged(true);
    } else if (Utils::matchesTranslated(text, kTouchToken)) {
        emit tokenTouchRequested();
    } else {
        handleError(message);
    }
}

void LoginManager::handleError(const QString& error)
{
    trace("Error(genericMode): " + error);
    // The regeneration failure is what the user must see.
    if (strongPasswordFailed_) {
        return;
    }
    if (pendingError_ && error == QLatin1String(kUnexpectedError)) {
        return;
    }
    const std::string text = error.toStdString();
    for (const char* hidden : kHiddenErrors) {
        if (Utils::containsTranslated(text, hidden)) {
            return;
        }
    }
    if (Utils::matchesTranslated(text, kStrongPasswordFailed)) {
        strongPasswordFailed_ = true;
    }
    if (error.isEmpty()) {
        return;
    }
    pendingError_ = error;
}

void LoginManager::answerGreeter(const Utils::SecureString& answer, const QString& label)
{
    pamManager_->answerIn(conversation_, answer);
    trace("Answer(genericMode): " + label);
}

void LoginManager::failLogin()
{
    // Nothing more comes of the conversation that failed.
    abandonConversation();
    resetState();
    emit loginFailed(pendingError_.value_or(QString()));
    pendingError_.reset();
}

void LoginManager::resetAuth()
{
    trace("Sending empty answer to PAM to reset auth");
    resetState();
    answerGreeter({}, "EMPTY_TO_RESET_AUTH");
}

void LoginManager::resetState()
{
    user_.reset();
    authTok_.reset();
    authTokType_.reset();
    otp_.reset();
    oldAuthTok_.reset();
    newAuthTok_.reset();
    newAuthTokConfirm_.reset();
    tokenId_.reset();
    requests_.clear();
    ++resets_;
}

void LoginManager::flushPendingError()
{
    if (pendingError_) {
        const QString error = *pendingError_;
        pendingError_.reset();
        emit errorReceived(error);
    }
}

} // namespace Managers
