// Watches for the pop-up of PressAnyKeyDialog::waitForAnyKey in a widget
// test, which would otherwise hold the test in its nested event loop: each
// time a new one is open, the test's action runs once for it (it presses a
// key, sends a signal...). A pop-up still open after the time limit is
// closed, so a wait that no key ends fails the test instead of hanging it.
#pragma once

#include <functional>
#include <utility>

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include "primitives/dialogs/PressAnyKeyDialog.h"

namespace KestrixTest {

class KeyWaitWatcher {
public:
    using Action = std::function<void(QWidget& popup)>;

    explicit KeyWaitWatcher(Action action, int limitMs = 10000) : action_(std::move(action)), limitMs_(limitMs)
    {
        poll_.setInterval(10);
        QObject::connect(&poll_, &QTimer::timeout, [this] { check(); });
        poll_.start();
    }

    KeyWaitWatcher(const KeyWaitWatcher&) = delete;
    KeyWaitWatcher& operator=(const KeyWaitWatcher&) = delete;

    int waitsSeen() const { return seen_; }
    int waitsClosedAtTheLimit() const { return closedAtLimit_; }

private:
    void check()
    {
        QWidget* popup = QApplication::activePopupWidget();
        if (dynamic_cast<PressAnyKeyDialog*>(popup) == nullptr) {
            return;
        }
        if (popup != current_) {
            current_ = popup;
            openFor_.start();
            ++seen_;
            action_(*popup);
        } else if (openFor_.elapsed() > limitMs_) {
            ++closedAtLimit_;
            popup->close();
        }
    }

    Action action_;
    int limitMs_;
    QTimer poll_;
    QPointer<QWidget> current_;
    QElapsedTimer openFor_;
    int seen_ = 0;
    int closedAtLimit_ = 0;
};

} // namespace KestrixTest
