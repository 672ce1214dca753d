/*
 * Moves one property towards the value its table holds for a state. lastState_ starts at -1, which
 * equals no State, so the first request isn't skipped as a repeat.
 */
#include "primitives/buttons/SmartPropertyAnimation.h"

#include <utility>

namespace Primitives {

namespace {

constexpr SmartPropertyAnimation::State kNormal = 0;

} // namespace

SmartPropertyAnimation::SmartPropertyAnimation(QObject* target, const QByteArray& propertyName, int durationMs,
                                               StateValues values)
    : QPropertyAnimation(target, propertyName, target), values_(std::move(values))
{
    setDuration(durationMs);
}

void SmartPropertyAnimation::animateToState(State state)
{
    if (state == lastState_) {
        return;
    }
    if (values_.contains(state)) {
        lastState_ = state;
    } else if (values_.contains(kNormal)) {
        lastState_ = kNormal;
    } else {
        return;
    }
    if (this->state() == QAbstractAnimation::Running) {
        // Stopping short of the end doesn't emit finished(), so the group isn't called back in the
        // middle of this restart.
        stop();
    }
    setStartValue(targetObject()->property(propertyName().constData()));
    setEndValue(values_.value(static_cast<State>(lastState_)));
    // The object must outlive the run: the group keeps its pointer and starts it again.
    start(QAbstractAnimation::KeepWhenStopped);
}

void SmartPropertyAnimation::jumpToState(State state)
{
    // Without this a running animation would write over the new value at its next step.
    stop();
    const auto found = values_.constFind(state);
    if (found == values_.constEnd()) {
        return;
    }
    lastState_ = state;
    targetObject()->setProperty(propertyName().constData(), *found);
}

} // namespace Primitives
