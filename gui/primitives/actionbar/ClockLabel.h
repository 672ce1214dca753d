// The action bar's clock: day name in capitals, date and time to the
// minute, in the system locale's names; refreshed every second.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QWidget>

namespace Primitives {

class Label;

class ClockLabel : public QWidget {
    Q_OBJECT

public:
    ClockLabel();

    // "MON 14 December 2026 09:05" in English.
    static QString clockText(const QDateTime& time, const QLocale& locale);
    const Label& label() const { return *label_; }

public slots:
    void showTime();

private:
    Label* label_;
};

} // namespace Primitives
