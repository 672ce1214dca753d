/*
 * Runs each PAM conversation on a worker thread that blocks at every prompt until the GUI thread
 * queues an answer. The two threads share one Conversation, whose flags and answers are touched
 * only under its mutex. Signals travel the other way as queued calls stamped with a generation
 * number, which lets the GUI thread drop those of a replaced conversation.
 */
#include "PamLocalAuthManager.h"

#include <security/pam_appl.h>

#include <algorithm>
#include <utility>

#include <QMetaObject>

#include "core/PamClient.h"

namespace GreeterHost {
namespace {

// Thrown out of a waiting prompt; the PAM client turns it into a
// conversation error, which fails the PAM call.
struct ConversationEnded {};

} // namespace

PamLocalAuthManager::PamLocalAuthManager(std::string service, CallLog& log) : service_(std::move(service)), log_(log)
{
}

// The worker uses this object's members, and destroying a joinable std::thread ends the process,
// so the thread is joined first.
PamLocalAuthManager::~PamLocalAuthManager() { abandonConversation(); }

void PamLocalAuthManager::sendAnswerToPam(const QString& answer)
{
    log_.add("sendAnswerToPam");
    if (!conversation_) {
        return;
    }
    QByteArray utf8 = answer.toUtf8();
    Utils::SecureString text(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    std::fill(utf8.begin(), utf8.end(), '\0');
    {
        const std::lock_guard lock(conversation_->mutex);
        conversation_->answers.push_back(std::move(text));
    }
    conversation_->changed.notify_all();
}

void PamLocalAuthManager::enableGenericMode()
{
    log_.add("enableGenericMode");
    // The old worker has to be joined before worker_ is assigned, since assigning over a joinable
    // std::thread terminates the program. Raising the generation afterwards, say from 1 to 2,
    // makes the calls still queued with 1 fall away.
    abandonConversation();
    conversation_ = std::make_shared<Conversation>();
    worker_ = std::thread(&PamLocalAuthManager::converse, this, conversation_, ++generation_);
}

void PamLocalAuthManager::newPasswordInsertionRejected()
{
    log_.add("newPasswordInsertionRejected");
    if (!conversation_) {
        return;
    }
    {
        const std::lock_guard lock(conversation_->mutex);
        if (!conversation_->changingSecret) {
            return;
        }
        // The flag is not reset, so any later prompt of this conversation fails as well.
        conversation_->rejected = true;
    }
    conversation_->changed.notify_all();
}

void PamLocalAuthManager::abandonConversation()
{
    // A worker that has finished stays joinable until joined, so this also cleans up after a
    // completed conversation. The join blocks the GUI thread until a PAM call in progress returns
    // or reaches a prompt.
    if (!worker_.joinable()) {
        return;
    }
    {
        const std::lock_guard lock(conversation_->mutex);
        conversation_->abandoned = true;
    }
    conversation_->changed.notify_all();
    worker_.join();
    conversation_.reset();
}

// The comparison happens when the queued call runs on the GUI thread, not when it is posted;
// generation_ is therefore used on that thread only and needs no lock.
template <typename Emission>
void PamLocalAuthManager::post(unsigned generation, Emission emission)
{
    QMetaObject::invokeMethod(
        this,
        [this, generation, emission = std::move(emission)] {
            if (generation == generation_) {
                emission();
            }
        },
        Qt::QueuedConnection);
}

Utils::SecureString PamLocalAuthManager::awaitAnswer(Conversation& conversation)
{
    std::unique_lock lock(conversation.mutex);
    conversation.changed.wait(lock, [&] {
        return conversation.abandoned || conversation.rejected || !conversation.answers.empty();
    });
    // Ending takes precedence over answers already queued. An answer that arrived before its
    // prompt satisfies the wait at once.
    if (conversation.abandoned || conversation.rejected) {
        throw ConversationEnded{};
    }
    Utils::SecureString answer = std::move(conversation.answers.front());
    conversation.answers.pop_front();
    return answer;
}

void PamLocalAuthManager::converse(std::shared_ptr<Conversation> conversation, unsigned generation)
{
    const auto changingSecret = [&] {
        const std::lock_guard lock(conversation->mutex);
        return conversation->changingSecret;
    };
    const auto prompt = [&](const char* text, bool echo) {
        // Posted before the wait, or nobody would know to answer. The text is copied into a
        // QString because the emission runs later, when PAM's buffer may be gone.
        post(generation, [this, prompt = QString::fromUtf8(text), echo] { emit requestReceived(prompt, echo); });
        return awaitAnswer(*conversation);
    };
    Pam::ConversationHandlers handlers{
        [&](const char* text) {
            post(generation, [this, message = QString::fromUtf8(text)] { emit messageReceived(message); });
        },
        [&](const char* text) {
            // The flag is read on the worker now, so the signal reports the phase in which the
            // error occurred.
            post(generation, [this, message = QString::fromUtf8(text), during = changingSecret()] {
                emit pamErrorReceived(message, during);
            });
        },
        [&](const char* text) {
            const Utils::SecureString answer = prompt(text, true);
            return std::string(answer.data(), answer.size());
        },
        [&](const char* text) { return prompt(text, false); },
    };
    bool succeeded = false;
    try {
        Pam::PamClient client(service_, "", handlers);
        client.authenticate();
        client.acctMgmt();
        if (client.isNewAuthTokRequired()) {
            {
                // Set before chauthtok, so that prompts and errors inside it already count as part
                // of the change and can be refused.
                const std::lock_guard lock(conversation->mutex);
                conversation->changingSecret = true;
            }
            client.chauthtok(PAM_CHANGE_EXPIRED_AUTHTOK);
        }
        succeeded = true;
    } catch (...) {
        // Any failure of the transaction is a failed logon.
    }
    if (succeeded) {
        post(generation, [this] { emit successLogin(); });
    } else {
        // An abandoned conversation also gets here, but its queued call carries the old generation
        // and is not emitted.
        post(generation, [this] { emit loginFailed(); });
    }
}

} // namespace GreeterHost
