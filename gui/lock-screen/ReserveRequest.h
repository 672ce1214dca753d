// "Change user": the display manager asked for a reserve display on a
// thread of its own, so that the lock goes on raising its windows and
// holding its grabs while the display manager takes its time; one
// question at a time, however often the button is clicked.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include <QObject>

namespace LockScreen {

class ReserveRequest : public QObject {
    Q_OBJECT

public:
    // The question; isReserveOk unless a test gives another.
    explicit ReserveRequest(std::function<bool()> question = {}, QObject* parent = nullptr);
    // Waits for a question still running, which its time limit ends.
    ~ReserveRequest() override;

    // Asks, unless a question is running: then nothing happens and the
    // result is false.
    bool ask();

signals:
    // On the thread the request lives on, once the question has ended.
    void answered(bool ok);

private:
    std::function<bool()> question_;
    // Set by ask, cleared when the answer has been delivered.
    std::atomic<bool> running_{false};
    std::thread worker_;
};

} // namespace LockScreen
