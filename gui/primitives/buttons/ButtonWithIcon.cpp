/*
 * Paints a rounded background under a ColoredSvg child and lets two animations drive the colours.
 * They write the background and textColor properties, so each step goes through a setter:
 * setBackground() repaints the button, setTextColor() passes the colour on to the icon.
 */
#include "primitives/buttons/ButtonWithIcon.h"

#include <QHBoxLayout>

#include "primitives/buttons/ColoredSvg.h"
#include "primitives/look/DrawingUtils.h"
#include "primitives/look/GuiParams.h"

namespace Primitives {

ButtonWithIcon::ButtonWithIcon(const QString& iconPath, QWidget* parent)
    : AnimatedButton(parent), iconPath_(iconPath), icon_(new ColoredSvg(iconPath, VdColor(0)))
{
    setFixedSize(GuiParams::scaled(40), GuiParams::scaled(40));
    setContentsMargins(0, 0, 0, 0);
    setCursor(Qt::PointingHandCursor);
    // Replaces the SVG's own size, which the ColoredSvg constructor had fixed.
    icon_->setFixedSize(GuiParams::scaled(24), GuiParams::scaled(24));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon_);

    const auto color = [](int id, double opacity = 1.0) { return QVariant::fromValue(VdColor(id, opacity)); };
    addPropertyAnimation("background", 250,
                         {{Normal, color(2, 0)}, {Hovered, color(7)}, {Pressed, color(6)}, {Disabled, color(2, 0)}});
    addPropertyAnimation("textColor", 150, {{Normal, color(0)}, {Pressed, color(5)}, {Disabled, color(0)}});
    // An animation starts from the property's current value, so both get their Normal colours
    // before the first state change.
    setBackground(VdColor(2, 0));
    setTextColor(VdColor(0));
}

void ButtonWithIcon::setIcon(const QString& iconPath)
{
    iconPath_ = iconPath;
    icon_->load(iconPath);
    icon_->update();
}

void ButtonWithIcon::setBackground(const VdColor& color)
{
    background_ = color;
    update();
}

void ButtonWithIcon::setTextColor(const VdColor& color)
{
    textColor_ = color;
    icon_->setColor(color);
}

void ButtonWithIcon::paintEvent(QPaintEvent*)
{
    Utils::fillRoundedRect(*this, background_.resolve(), GuiParams::scaled(12));
}

} // namespace Primitives
