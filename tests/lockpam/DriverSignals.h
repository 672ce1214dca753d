// What a PAM conversation driver emits, in order, as taken on the thread
// that emits it: "request 'TEXT'", "message 'TEXT'", "error 'TEXT'",
// "failed", "success".
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include <QObject>

#include "managers/PamManager.h"

namespace KestrixTest {

// Keeps a thread-safe, ordered record of a driver's signals as plain strings. Each signal is
// connected directly, so its lambda runs on the emitting thread and add appends under the mutex
// before the emission returns. seen and count take the same mutex and may be called from another
// thread meanwhile. The connections are bound to the driver and capture this object, so it must
// outlive the driver's last signal.
class DriverSignals {
public:
    explicit DriverSignals(Managers::PamManager& driver)
    {
        const auto direct = Qt::DirectConnection;
        QObject::connect(&driver, &Managers::PamManager::requestReceived, &driver,
                         [this](const QString& text) { add("request '" + text.toStdString() + "'"); }, direct);
        QObject::connect(&driver, &Managers::PamManager::messageReceived, &driver,
                         [this](const QString& text) { add("message '" + text.toStdString() + "'"); }, direct);
        QObject::connect(&driver, &Managers::PamManager::errorReceived, &driver,
                         [this](const QString& text) { add("error '" + text.toStdString() + "'"); }, direct);
        QObject::connect(&driver, &Managers::PamManager::loginFailed, &driver, [this] { add("failed"); }, direct);
        QObject::connect(&driver, &Managers::PamManager::successLogin, &driver, [this] { add("success"); }, direct);
    }

    std::vector<std::string> seen() const
    {
        const std::lock_guard lock(mutex_);
        return seen_;
    }
    // Matches whole entries, quotes included: "failed" counts failures, while a prompt needs its
    // full "request 'TEXT'".
    std::size_t count(const std::string& signal) const
    {
        const std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(std::count(seen_.begin(), seen_.end(), signal));
    }

private:
    void add(std::string signal)
    {
        const std::lock_guard lock(mutex_);
        seen_.push_back(std::move(signal));
    }

    mutable std::mutex mutex_;
    std::vector<std::string> seen_;
};

} // namespace KestrixTest
