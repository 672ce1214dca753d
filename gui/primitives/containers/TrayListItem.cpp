/*
 * Describes to AnimatedButton the colours of each button state for two properties, and takes the
 * values back through their setters. The background is painted here; the text colour is just
 * stored and passed to the subclass hook.
 */
#include "primitives/containers/TrayListItem.h"

#include "primitives/look/DrawingUtils.h"
#include "primitives/look/GuiParams.h"

namespace Primitives {

TrayListItem::TrayListItem(QWidget* parent) : AnimatedButton(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    const auto color = [](int id, double opacity = 1.0) { return QVariant::fromValue(VdColor(id, opacity)); };
    // Normal and Disabled use an opacity of 0, so the highlight is invisible in both.
    addPropertyAnimation("background", 250,
                         {{Normal, color(2, 0)}, {Hovered, color(7)}, {Pressed, color(6)}, {Disabled, color(2, 0)}});
    addPropertyAnimation("textColor", 150, {{Normal, color(0)}, {Pressed, color(5)}, {Disabled, color(14)}});
    // The fields are set directly to the Normal colours. Going through setTextColor() would not
    // help: during this constructor the virtual call cannot reach a subclass's
    // onTextColorChanged().
    background_ = VdColor(2, 0);
    textColor_ = VdColor(0);
}

void TrayListItem::setBackground(const VdColor& color)
{
    background_ = color;
    update();
}

void TrayListItem::setTextColor(const VdColor& color)
{
    textColor_ = color;
    onTextColorChanged();
}

void TrayListItem::paintEvent(QPaintEvent*)
{
    Utils::fillRoundedRect(*this, background_.resolve(), GuiParams::scaled(8));
}

} // namespace Primitives
