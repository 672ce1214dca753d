/*
 * Reduces the button's condition to one State and hands it to the animation group. Mouse, enter,
 * leave and enabling events reach updateAnimations() through event(), check changes through the
 * toggled signal. The group decides whether the animations start now or wait.
 */
#include "primitives/buttons/AnimatedButton.h"

#include <QEvent>

namespace Primitives {

AnimatedButton::AnimatedButton(QWidget* parent) : AbstractButton(parent), group_(new SmartPropertyAnimationGroup(this))
{
    connect(this, &QAbstractButton::toggled, this, &AnimatedButton::updateAnimations);
    connect(group_, &SmartPropertyAnimationGroup::animFinished, this, &AnimatedButton::animFinished);
}

AnimatedButton::State AnimatedButton::state() const
{
    if (!isEnabled()) {
        return Disabled;
    }
    if (isDown()) {
        return Pressed;
    }
    if (underMouse()) {
        return Hovered;
    }
    if (isChecked()) {
        return Checked;
    }
    return Normal;
}

void AnimatedButton::addPropertyAnimation(const QByteArray& propertyName, int durationMs,
                                          const SmartPropertyAnimation::StateValues& values)
{
    group_->addPropertyAnimation(this, propertyName, durationMs, values);
}

void AnimatedButton::addAnimation(SmartPropertyAnimation* animation) { group_->addAnimation(animation); }

void AnimatedButton::updateAnimations()
{
    const State now = state();
    // Checking from the program must show at once, not after a running
    // hover animation.
    const bool force = now == Checked && (group_->state() & Checked) == 0;
    // Hovered (2) & Checked (1) is 0, so going from hover to checked is forced, also when the
    // pointer leaves a checked button.
    group_->setState(now, force);
}

void AnimatedButton::jumpToState() { group_->jumpToState(state()); }

bool AnimatedButton::event(QEvent* event)
{
    // This must run first, since the mouse handlers it calls change isDown(): read earlier, a
    // press would still give Hovered (2) instead of Pressed (4).
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::EnabledChange:
        updateAnimations();
        break;
    default:
        break;
    }
    return handled;
}

} // namespace Primitives
