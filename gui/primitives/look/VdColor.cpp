/*
 * Holds a colour as a theme id or a fixed value and turns it into a QColor only when asked, so a
 * stored theme colour follows the current table. Interpolation resolves both ends first and yields
 * a fixed colour in between. Default construction registers the type and its interpolator.
 */
#include "primitives/look/VdColor.h"

#include <algorithm>
#include <cmath>

#include <QVariantAnimation>

#include "primitives/look/GuiParams.h"

namespace {

int truncatedChannel(double value) { return std::clamp(static_cast<int>(std::trunc(value)), 0, 255); }

QVariant interpolate(const VdColor& start, const VdColor& end, qreal progress)
{
    return QVariant::fromValue(interpolateVdColor(start, end, progress));
}

int registerOnce()
{
    static const int id = [] {
        const int typeId = qRegisterMetaType<VdColor>("VdColor");
        qRegisterAnimationInterpolator<VdColor>(interpolate);
        return typeId;
    }();
    return id;
}

} // namespace

VdColor::VdColor() { registerOnce(); }

VdColor::VdColor(int id, double opacityFactor) : colorId(id), useThemeColor(true), opacity(opacityFactor) {}

VdColor::VdColor(const QColor& fixed) : fixedColor(fixed) {}

int VdColor::metaTypeId() { return registerOnce(); }

QColor VdColor::resolve() const
{
    QColor color = useThemeColor ? GuiParams::instance().color(colorId) : fixedColor;
    // The factor scales the alpha the colour already has: 200 at opacity 0.5 gives 100.
    if (color.isValid()) {
        color.setAlpha(truncatedChannel(color.alpha() * opacity));
    }
    return color;
}

bool VdColor::isValid() const { return useThemeColor || fixedColor.isValid(); }

QString VdColor::name(QColor::NameFormat format) const { return resolve().name(format); }

VdColor interpolateVdColor(const VdColor& start, const VdColor& end, double progress)
{
    // Returning the end itself keeps its theme id, so a finished animation still follows theme
    // switches.
    if (progress == 0.0) {
        return start;
    }
    if (progress == 1.0) {
        return end;
    }
    const QColor from = start.resolve();
    const QColor to = end.resolve();
    // From 10 to 15 at 0.5 gives 12.5, cut to 12.
    const auto channel = [progress](int a, int b) { return truncatedChannel(a + (b - a) * progress); };
    return VdColor(QColor(channel(from.red(), to.red()), channel(from.green(), to.green()),
                          channel(from.blue(), to.blue()), channel(from.alpha(), to.alpha())));
}
