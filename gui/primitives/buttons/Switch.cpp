/*
 * Drives the switch from the button's checked state: toggled() reaches animate(), which runs one
 * animation group forwards or backwards, and the group writes three properties through setters
 * that repaint at once. The members start at the values the animations start from, since the group
 * does not run before the first toggle. The border colour is not animated and stays the same in
 * both states.
 */
#include "primitives/buttons/Switch.h"

#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>

#include "primitives/look/GuiParams.h"

namespace Primitives {
namespace {

constexpr int kDurationMs = 150;

int s(int base) { return GuiParams::scaled(base); }

} // namespace

Switch::Switch(QWidget* parent)
    : QAbstractButton(parent), backColor_(2), circleColor_(5), borderColor_(5), circlePos_(s(3)),
      animation_(new QParallelAnimationGroup(this))
{
    setCheckable(true);
    setFixedSize(s(32) + 2 * s(2), s(20) + 2 * s(2));
    const auto add = [this](const char* property, const QVariant& from, const QVariant& to) {
        auto* animation = new QPropertyAnimation(this, property, animation_);
        animation->setDuration(kDurationMs);
        animation->setStartValue(from);
        animation->setEndValue(to);
        animation_->addAnimation(animation);
    };
    add("backColor", QVariant::fromValue(VdColor(2)), QVariant::fromValue(VdColor(5)));
    add("circleColor", QVariant::fromValue(VdColor(5)), QVariant::fromValue(VdColor(6)));
    // width() is read here, so setFixedSize() has to come first. At a scale of 1 the knob goes
    // from 3 to 36 - 14 - 3 - 4 = 15; paintEvent() adds the margin of 2, which leaves 3 pixels to
    // the track's edge at both ends.
    add("circlePos", s(3), width() - s(14) - s(3) - 2 * s(2));
    connect(this, &QAbstractButton::toggled, this, &Switch::animate);
}

void Switch::animate(bool checked)
{
    animation_->setDirection(checked ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
    // A running group has already turned round with setDirection() and goes back from where it is;
    // a stopped one has to be started.
    if (animation_->state() != QAbstractAnimation::Running) {
        animation_->start();
    }
}

void Switch::setBackColor(const VdColor& color)
{
    backColor_ = color;
    repaint();
}

void Switch::setCircleColor(const VdColor& color)
{
    circleColor_ = color;
    repaint();
}

void Switch::setCirclePos(int position)
{
    circlePos_ = position;
    repaint();
}

void Switch::paintEvent(QPaintEvent*)
{
    QColor knob = circleColor_.resolve();
    QColor border = borderColor_.resolve();
    QColor track = backColor_.resolve();
    if (!isEnabled()) {
        knob = VdColor(14).resolve();
        border = VdColor(14, 0.2).resolve();
        track = VdColor(14, 0.1).resolve();
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect trackRect(s(2), s(2), s(32), s(20));
    painter.setPen(Qt::NoPen);
    painter.setBrush(track);
    painter.drawRoundedRect(trackRect, s(10), s(10));
    painter.setPen(QPen(border, s(2)));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(trackRect, s(10), s(10));
    painter.setPen(Qt::NoPen);
    painter.setBrush(knob);
    painter.drawEllipse(QRect(circlePos_ + s(2), s(2) + s(3), s(14), s(14)));
}

} // namespace Primitives
