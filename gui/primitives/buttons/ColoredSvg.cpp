/*
 * Renders the SVG at the widget's current size and recolours the image at each paint, so color_ is
 * resolved afresh each time.
 */
#include "primitives/buttons/ColoredSvg.h"

#include <QPainter>

#include "primitives/look/DrawingUtils.h"

namespace Primitives {

ColoredSvg::ColoredSvg(const QString& resource, const VdColor& color, QWidget* parent)
    : QWidget(parent), renderer_(resource), color_(color)
{
    // The icon's own size: not scaled.
    setFixedSize(renderer_.defaultSize());
}

void ColoredSvg::load(const QString& resource)
{
    // The widget's size stays as it was: only the constructor takes it from the SVG, so a new icon
    // is drawn into the old box.
    renderer_.load(resource);
    repaint();
}

void ColoredSvg::setColor(const VdColor& color)
{
    color_ = color;
    repaint();
}

void ColoredSvg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QImage image = Utils::renderSvg(renderer_, painter, size());
    Utils::colorizeImage(image, color_.resolve());
    painter.drawImage(0, 0, image);
}

} // namespace Primitives
