// An on/off switch: a knob that slides across a rounded track, the colours
// and the knob gliding together; a flip mid-way turns the slide around.
#pragma once

#include <QAbstractButton>

#include "primitives/look/VdColor.h"

class QParallelAnimationGroup;

namespace Primitives {

class Switch : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(VdColor backColor READ backColor WRITE setBackColor)
    Q_PROPERTY(VdColor circleColor READ circleColor WRITE setCircleColor)
    Q_PROPERTY(int circlePos READ circlePos WRITE setCirclePos)

public:
    explicit Switch(QWidget* parent = nullptr);

    VdColor backColor() const { return backColor_; }
    void setBackColor(const VdColor& color);
    VdColor circleColor() const { return circleColor_; }
    void setCircleColor(const VdColor& color);
    int circlePos() const { return circlePos_; }
    void setCirclePos(int position);
    const QParallelAnimationGroup& animation() const { return *animation_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void animate(bool checked);

    VdColor backColor_;
    VdColor circleColor_;
    VdColor borderColor_;
    int circlePos_;
    QParallelAnimationGroup* animation_;
};

} // namespace Primitives
