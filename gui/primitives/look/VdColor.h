// A colour as widgets hold it: a theme colour id (resolved against the
// current theme at each use, so a theme switch recolours everything) or a
// fixed colour, with an opacity factor. Animatable as a Qt property.
#pragma once

#include <QColor>
#include <QMetaType>
#include <QString>

class VdColor {
public:
    // Not a theme colour, no fixed colour. Registers the meta type and its
    // animation interpolator the first time any VdColor is made this way.
    VdColor();
    explicit VdColor(int colorId, double opacity = 1.0);
    explicit VdColor(const QColor& fixedColor);

    // Throws std::runtime_error("Unknown color id") for a theme colour
    // whose id the current table lacks.
    QColor resolve() const;
    bool isValid() const;
    QString name(QColor::NameFormat format = QColor::HexRgb) const;

    static int metaTypeId();

    int colorId = -1;
    bool useThemeColor = false;
    double opacity = 1.0;
    QColor fixedColor;
};

Q_DECLARE_METATYPE(VdColor)

// The interpolator registered for animations of VdColor properties: the
// ends themselves at 0 and 1 (a theme colour stays one), else a fixed
// colour channel by channel, truncated.
VdColor interpolateVdColor(const VdColor& start, const VdColor& end, double progress);
