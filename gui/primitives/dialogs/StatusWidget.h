// The full-size status pages: the logo over a status indicator, and below
// it a button or the request to press a key, by kind.
#pragma once

#include <QTimer>
#include <QWidget>

class QVBoxLayout;

namespace Primitives {

class LoaderWidget;
class NavigationButton;

class StatusWidget : public QWidget {
    Q_OBJECT

public:
    StatusWidget(int indicatorKind, const QString& message, QWidget* parent = nullptr);

    // The owner changes the message through it.
    LoaderWidget& indicator() const { return *indicator_; }

protected:
    QVBoxLayout& pageLayout() const { return *layout_; }
    // Space 24, the button centred, a stretch; the button takes the focus.
    NavigationButton* appendButton(int kind);
    // A stretch, space 48 and "Press any key to continue".
    void appendKeyRequest();

private:
    QVBoxLayout* layout_;
    LoaderWidget* indicator_;
};

// While something runs. Its time-out runs only between the owner's
// startTimer and stopTimer.
class LoadingStatusWidget : public StatusWidget {
    Q_OBJECT

public:
    static constexpr int kTimeoutMs = 60000;

    explicit LoadingStatusWidget(const QString& message, QWidget* parent = nullptr);

    // Starts the time-out afresh.
    void startTimer();
    void stopTimer();
    QTimer& timer() { return timer_; }

signals:
    void timeout();

private:
    QTimer timer_;
};

class SuccessStatusWidget : public StatusWidget {
    Q_OBJECT

public:
    explicit SuccessStatusWidget(const QString& message, QWidget* parent = nullptr);
    // "OK"; the owner connects its click.
    NavigationButton* button;
};

class FailStatusWidget : public StatusWidget {
    Q_OBJECT

public:
    explicit FailStatusWidget(const QString& message, QWidget* parent = nullptr);
    // "Try again".
    NavigationButton* button;
};

class OkFailStatusWidget : public StatusWidget {
    Q_OBJECT

public:
    explicit OkFailStatusWidget(const QString& message, QWidget* parent = nullptr);
    // "OK".
    NavigationButton* button;
};

// The final pages: the owner waits for a key itself.
class ClickableFailStatusWidget : public StatusWidget {
    Q_OBJECT

public:
    explicit ClickableFailStatusWidget(const QString& message, QWidget* parent = nullptr);
};

class ClickableSuccessStatusWidget : public StatusWidget {
    Q_OBJECT

public:
    explicit ClickableSuccessStatusWidget(const QString& message, QWidget* parent = nullptr);
};

} // namespace Primitives
