/*
 * Shows the current time in a label that a timer owned by the widget rewrites every second.
 */
#include "primitives/actionbar/ClockLabel.h"

#include <QHBoxLayout>
#include <QTimer>

#include "primitives/look/GuiParams.h"
#include "primitives/text/LabelBuilder.h"

namespace Primitives {

ClockLabel::ClockLabel() : label_(LabelBuilder().color(VdColor(0)).pixelSize(GuiParams::scaled(16)).build())
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(label_);
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &ClockLabel::showTime);
    timer->start(1000);
    // The first timeout comes a second later; without this call the label would start empty.
    showTime();
}

QString ClockLabel::clockText(const QDateTime& time, const QLocale& locale)
{
    // Formatted in two parts, so that only the day name is put in capitals.
    return locale.toString(time, QStringLiteral("ddd")).toUpper() + QLatin1Char(' ') +
           locale.toString(time, QStringLiteral("dd MMMM yyyy hh:mm"));
}

void ClockLabel::showTime() { label_->setText(clockText(QDateTime::currentDateTime(), QLocale::system())); }

} // namespace Primitives
