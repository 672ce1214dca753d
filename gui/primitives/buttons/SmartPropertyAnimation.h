// A property animation that knows the property's target value for each
// button state and animates from wherever the property is now.
#pragma once

#include <QHash>
#include <QPropertyAnimation>
#include <QVariant>

namespace Primitives {

class SmartPropertyAnimation : public QPropertyAnimation {
public:
    using State = quint16;
    using StateValues = QHash<State, QVariant>;

    SmartPropertyAnimation(QObject* target, const QByteArray& propertyName, int durationMs, StateValues values);

    // A state missing from the table falls back to Normal (0); without
    // that either, nothing moves.
    void animateToState(State state);
    // Writes the state's value at once; a state the table lacks is ignored.
    void jumpToState(State state);

    int lastState() const { return lastState_; }
    const StateValues& values() const { return values_; }

private:
    StateValues values_;
    int lastState_ = -1;
};

} // namespace Primitives
