// Drives a button's animations together: a state change waits while any
// of them runs (unless forced), and each finished animation lets the
// group catch up with the latest state, so quick hovers never leave a
// colour half-way.
#pragma once

#include <QList>
#include <QObject>

#include "primitives/buttons/SmartPropertyAnimation.h"

namespace Primitives {

class SmartPropertyAnimationGroup : public QObject {
    Q_OBJECT

public:
    using State = SmartPropertyAnimation::State;

    explicit SmartPropertyAnimationGroup(QObject* parent = nullptr);

    // The animation is a child of its target; the group does not own it.
    SmartPropertyAnimation* addPropertyAnimation(QObject* target, const QByteArray& propertyName, int durationMs,
                                                 const SmartPropertyAnimation::StateValues& values);
    void addAnimation(SmartPropertyAnimation* animation);

    void setState(State state, bool force);
    void jumpToState(State state);
    bool isIdle() const;
    int state() const { return state_; }

signals:
    void animFinished();

private:
    QList<SmartPropertyAnimation*> animations_;
    int state_ = -1;
};

} // namespace Primitives
