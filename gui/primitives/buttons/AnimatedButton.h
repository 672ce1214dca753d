// A button whose animated properties glide between per-state targets.
// Subclasses declare VdColor properties, register them with a duration and
// a table of targets, set their starting values and paint.
#pragma once

#include "primitives/buttons/AbstractButton.h"
#include "primitives/buttons/SmartPropertyAnimationGroup.h"

namespace Primitives {

class AnimatedButton : public AbstractButton {
    Q_OBJECT

public:
    enum State : quint16 { Normal = 0, Checked = 1, Hovered = 2, Pressed = 4, Disabled = 8 };

    explicit AnimatedButton(QWidget* parent = nullptr);

    // Exactly one state, by priority: Disabled, Pressed, Hovered, Checked,
    // Normal.
    virtual State state() const;

    void addPropertyAnimation(const QByteArray& propertyName, int durationMs,
                              const SmartPropertyAnimation::StateValues& values);
    void addAnimation(SmartPropertyAnimation* animation);
    void updateAnimations();
    void jumpToState();

signals:
    void animFinished();

protected:
    // The plain widget handling, not the abstract button's, then the
    // animations for presses, releases, enter, leave and enabling.
    bool event(QEvent* event) override;

private:
    SmartPropertyAnimationGroup* group_;
};

} // namespace Primitives
