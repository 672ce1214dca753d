#include "lock-screen/ReserveRequest.h"

#include <QMetaObject>

#include "core/Logger.h"
#include "lock-screen/ReserveDisplay.h"

namespace LockScreen {

ReserveRequest::ReserveRequest(std::function<bool()> question, QObject* parent)
    : QObject(parent), question_(question ? std::move(question) : std::function<bool()>(isReserveOk))
{
}

ReserveRequest::~ReserveRequest()
{
    if (worker_.joinable()) {
        worker_.join();
    }
}

bool ReserveRequest::ask()
{
    if (running_.exchange(true)) {
        Kestrix::logger().logDebug("Change user: the display manager is being asked already");
        return false;
    }
    // The last question has delivered its answer: its thread has ended or
    // is about to.
    if (worker_.joinable()) {
        worker_.join();
    }
    worker_ = std::thread([this] {
        bool ok = false;
        try {
            ok = question_();
        } catch (...) {
        }
        // Queued: delivered on the request's own thread, and dropped with
        // the request if it is gone by then.
        QMetaObject::invokeMethod(
            this,
            [this, ok] {
                running_.store(false);
                emit answered(ok);
            },
            Qt::QueuedConnection);
    });
    return true;
}

} // namespace LockScreen
