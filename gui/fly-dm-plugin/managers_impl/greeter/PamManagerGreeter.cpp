/*
 * Bridges two signal sets: what the display manager's authentication reports is emitted again as
 * this manager's signals, while answers and control requests go straight to it as calls. No
 * conversation state is kept here.
 */
#include "fly-dm-plugin/managers_impl/greeter/PamManagerGreeter.h"

#include <algorithm>

#include <LocalAuthManager.h>

namespace Managers {
namespace {

// Overwrites the text unless another copy shares it (then the buffer is
// not ours to clear).
void wipe(QString& text)
{
    // On a shared string the non-const data() would detach first, and the fill would clear only
    // the fresh copy.
    if (text.isDetached()) {
        std::fill(text.data(), text.data() + text.size(), QChar(u'\0'));
    }
    text.clear();
}

} // namespace

PamManagerGreeter::PamManagerGreeter(LocalAuthManager* localAuth) : localAuth_(localAuth)
{
    connect(localAuth_, &LocalAuthManager::messageReceived, this, &PamManager::messageReceived);
    // The lambda drops the extra bool, which this manager's signal does not carry; the error
    // signal below is handled alike.
    connect(localAuth_, &LocalAuthManager::requestReceived, this,
            [this](const QString& prompt, bool) { emit requestReceived(prompt); });
    connect(localAuth_, &LocalAuthManager::pamErrorReceived, this,
            [this](const QString& message, bool) { emit errorReceived(message); });
    connect(localAuth_, &LocalAuthManager::loginFailed, this, &PamManager::loginFailed);
    connect(localAuth_, &LocalAuthManager::successLogin, this, &PamManager::successLogin);
}

void PamManagerGreeter::answer(const Utils::SecureString& answer)
{
    // The display manager takes the answer as a Qt string.
    QString text = QString::fromUtf8(answer.data(), static_cast<int>(answer.size()));
    localAuth_->sendAnswerToPam(text);
    // Must follow the call, which needs the text intact.
    wipe(text);
}

void PamManagerGreeter::startAuth() { localAuth_->enableGenericMode(); }

void PamManagerGreeter::abortAuth() { localAuth_->enableGenericMode(); }

void PamManagerGreeter::rejectAuthTokChange() { localAuth_->newPasswordInsertionRejected(); }

void PamManagerGreeter::setSessionHint(const QString&) {}

} // namespace Managers
