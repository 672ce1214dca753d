// A round-cornered 40 x 40 icon button of the action bar: invisible until
// hovered or pressed, the icon coloured by the animated text colour.
#pragma once

#include "primitives/buttons/AnimatedButton.h"
#include "primitives/look/VdColor.h"

namespace Primitives {

class ColoredSvg;

class ButtonWithIcon : public AnimatedButton {
    Q_OBJECT
    Q_PROPERTY(VdColor background READ background WRITE setBackground)
    Q_PROPERTY(VdColor textColor READ textColor WRITE setTextColor)

public:
    ButtonWithIcon(const QString& iconPath, QWidget* parent = nullptr);

    void setIcon(const QString& iconPath);
    const QString& iconPath() const { return iconPath_; }
    const ColoredSvg& icon() const { return *icon_; }

    VdColor background() const { return background_; }
    void setBackground(const VdColor& color);
    VdColor textColor() const { return textColor_; }
    void setTextColor(const VdColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    VdColor background_;
    VdColor textColor_;
    QString iconPath_;
    ColoredSvg* icon_;
};

} // namespace Primitives
