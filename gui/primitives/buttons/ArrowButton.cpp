/*
 * Draws a checkable SVG arrow that a click flips, rendering it anew at each paint.
 */
#include "primitives/buttons/ArrowButton.h"

#include <QPainter>
#include <QTransform>

#include "primitives/look/DrawingUtils.h"
#include "primitives/look/GuiParams.h"

namespace Primitives {

ArrowButton::ArrowButton(const QString& resource, QWidget* parent) : QAbstractButton(parent), renderer_(resource)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // A click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(GuiParams::scaled(24), GuiParams::scaled(24));
}

void ArrowButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QImage image = Utils::renderSvg(renderer_, painter, size());
    if (isChecked()) {
        // A half turn keeps width and height, so the image still fits at (0, 0).
        image = image.transformed(QTransform().rotate(180), Qt::FastTransformation);
    }
    painter.drawImage(0, 0, image);
}

} // namespace Primitives
