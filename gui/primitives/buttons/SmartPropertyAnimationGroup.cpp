/*
 * Keeps the latest state and passes it to its animations when none of them is running. setState()
 * stores the state before it tests for that, and each finished signal calls it again with the
 * stored one, so a state that had to wait gets another try.
 */
#include "primitives/buttons/SmartPropertyAnimationGroup.h"

namespace Primitives {

SmartPropertyAnimationGroup::SmartPropertyAnimationGroup(QObject* parent) : QObject(parent) {}

SmartPropertyAnimation* SmartPropertyAnimationGroup::addPropertyAnimation(
    QObject* target, const QByteArray& propertyName, int durationMs, const SmartPropertyAnimation::StateValues& values)
{
    auto* animation = new SmartPropertyAnimation(target, propertyName, durationMs, values);
    addAnimation(animation);
    return animation;
}

void SmartPropertyAnimationGroup::addAnimation(SmartPropertyAnimation* animation)
{
    animations_.append(animation);
    // First catch up, then tell: listeners see the group already moving on.
    connect(animation, &QAbstractAnimation::finished, this,
            [this] { setState(static_cast<State>(state_), false); });
    connect(animation, &QAbstractAnimation::finished, this, &SmartPropertyAnimationGroup::animFinished);
}

void SmartPropertyAnimationGroup::setState(State state, bool force)
{
    state_ = state;
    // With runs of 250 and 150 ms started together, the shorter one's finished signal finds the
    // other still running and starts nothing; the call at 250 ms gets through.
    if (!force && !isIdle()) {
        return;
    }
    for (SmartPropertyAnimation* animation : animations_) {
        animation->animateToState(state);
    }
}

void SmartPropertyAnimationGroup::jumpToState(State state)
{
    state_ = state;
    for (SmartPropertyAnimation* animation : animations_) {
        // No idle test is needed, as each animation stops itself first.
        animation->jumpToState(state);
    }
}

bool SmartPropertyAnimationGroup::isIdle() const
{
    // An empty group counts as idle, and so does a paused animation.
    for (const SmartPropertyAnimation* animation : animations_) {
        if (animation->state() == QAbstractAnimation::Running) {
            return false;
        }
    }
    return true;
}

} // namespace Primitives
