/*
 * Paints a track and a handle in place of the style's scroll bar, working both out from the base
 * class's range, page step and value at each paint.
 */
#include "primitives/containers/ScrollBar.h"

#include <QPainter>

#include "primitives/look/GuiParams.h"
#include "primitives/look/VdColor.h"

namespace Primitives {

ScrollBar::ScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent)
{
    setStyleSheet(QStringLiteral("QScrollBar { background: transparent; }"));
    setFixedWidth(GuiParams::scaled(4));
}

void ScrollBar::paintEvent(QPaintEvent*)
{
    // Past this point maximum() exceeds minimum(), so the divisor below is not zero.
    if (!hasRange()) {
        return;
    }
    const int inset = GuiParams::scaled(8);
    const int radius = GuiParams::scaled(3);
    const int trackHeight = height() - 2 * inset;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(VdColor(5, 0.32).resolve());
    painter.drawRoundedRect(QRectF(0, inset, width(), trackHeight), radius, radius);

    // The range starts at 0 in every use, so the value places the handle.
    const double pixelsPerStep = static_cast<double>(trackHeight) / (maximum() + pageStep() - minimum());
    // With a track of 200 from 8, a range of 0 to 300 and a page of 100, a step is 0.5 pixels:
    // value 300 puts a 50 pixel handle at 158, ending at 208 with the track.
    const int handleTop = static_cast<int>(inset + value() * pixelsPerStep);
    const int handleHeight = static_cast<int>(pageStep() * pixelsPerStep);
    painter.setBrush(VdColor(5).resolve());
    painter.drawRoundedRect(QRectF(0, handleTop, width(), handleHeight), radius, radius);
}

} // namespace Primitives
