// An SVG icon drawn as a silhouette in one (theme) colour, at the SVG's own
// size.
#pragma once

#include <QSvgRenderer>
#include <QWidget>

#include "primitives/look/VdColor.h"

namespace Primitives {

class ColoredSvg : public QWidget {
public:
    ColoredSvg(const QString& resource, const VdColor& color, QWidget* parent = nullptr);

    void load(const QString& resource);
    void setColor(const VdColor& color);
    const VdColor& color() const { return color_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSvgRenderer renderer_;
    VdColor color_;
};

} // namespace Primitives
