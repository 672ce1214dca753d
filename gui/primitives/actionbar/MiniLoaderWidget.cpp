/*
 * Animates an angle property without end and redraws an open arc from it at each step.
 */
#include "primitives/actionbar/MiniLoaderWidget.h"

#include <QPainter>
#include <QPainterPath>

#include "primitives/look/GuiParams.h"
#include "primitives/look/VdColor.h"

namespace Primitives {

MiniLoaderWidget::MiniLoaderWidget(QWidget* parent)
    : QWidget(parent), animation_(new QPropertyAnimation(this, "angle", this))
{
    // One clockwise turn every 1.8 s, for as long as the widget exists.
    animation_->setStartValue(0);
    // Qt counts angles counterclockwise, so falling values turn clockwise. 0 and -360 look alike,
    // which hides the restart.
    animation_->setEndValue(-360);
    animation_->setDuration(1800);
    animation_->setLoopCount(-1);
    animation_->start();
}

void MiniLoaderWidget::setAngle(int angle)
{
    angle_ = angle;
    update();
}

void MiniLoaderWidget::paintEvent(QPaintEvent*)
{
    const int side = GuiParams::scaled(24);
    const int margin = GuiParams::scaled(3);
    // Unscaled, the arc's square is 24 - 2 * 3 = 18 wide; the margin leaves room for the pen's
    // width.
    const QRectF arc(margin, margin, side - 2 * margin, side - 2 * margin);
    QPainterPath path;
    path.arcMoveTo(arc, angle_);
    // Sweeping 300 of 360 degrees leaves a gap of 60, which makes the turning visible.
    path.arcTo(arc, angle_, -300);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(VdColor(5).resolve(), GuiParams::scaled(2), Qt::SolidLine, Qt::RoundCap));
    painter.drawPath(path);
}

} // namespace Primitives
