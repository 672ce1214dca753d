/*
 * Draws a fixed-size button from two animated colours: paintEvent fills the rounded background,
 * while the child label draws the text. The setters are the write side of the properties the
 * animations name, so each animation step ends in a repaint.
 */
#include "primitives/actionbar/KeyboardLayoutWidget.h"

#include <QHBoxLayout>

#include "primitives/look/DrawingUtils.h"
#include "primitives/look/GuiParams.h"
#include "primitives/text/LabelBuilder.h"

namespace Primitives {

KeyboardLayoutWidget::KeyboardLayoutWidget(const QString& layout, QWidget* parent)
    : AnimatedButton(parent),
      label_(LabelBuilder().color(VdColor(0)).pixelSize(GuiParams::scaled(16)).alignment(Qt::AlignCenter).build())
{
    setFixedSize(GuiParams::scaled(40), GuiParams::scaled(40));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setContentsMargins(0, 0, 0, 0);
    setCursor(Qt::PointingHandCursor);
    auto* box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(label_);

    const auto color = [](int id, double opacity = 1.0) { return QVariant::fromValue(VdColor(id, opacity)); };
    // Normal is colour 2 at opacity 0, not another colour, so hovering fades the same hue in. The
    // names must match the Q_PROPERTY declarations.
    addPropertyAnimation("background", 250,
                         {{Normal, color(2, 0)}, {Hovered, color(2)}, {Pressed, color(6)}, {Disabled, color(2, 0)}});
    addPropertyAnimation("textColor", 150, {{Normal, color(0)}, {Pressed, color(5)}, {Disabled, color(0)}});
    // Start from the Normal values, so that the first paint needs no animation to have run.
    setBackground(VdColor(2, 0));
    setTextColor(VdColor(0));
    changeLayout(layout);
}

QString KeyboardLayoutWidget::displayName(const QString& layout)
{
    const QString upper = layout.toUpper();
    // "us" gives "EN" and "de" gives "DE"; only the exact name is replaced.
    return upper == QLatin1String("US") ? QStringLiteral("EN") : upper;
}

void KeyboardLayoutWidget::changeLayout(const QString& layout) { label_->setText(displayName(layout)); }

void KeyboardLayoutWidget::setBackground(const VdColor& color)
{
    background_ = color;
    update();
}

void KeyboardLayoutWidget::setTextColor(const VdColor& color)
{
    textColor_ = color;
    label_->setTextColor(color);
}

void KeyboardLayoutWidget::paintEvent(QPaintEvent*)
{
    Utils::fillRoundedRect(*this, background_.resolve(), GuiParams::scaled(12));
}

} // namespace Primitives
