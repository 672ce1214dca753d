/*
 * Toggles the application's theme on a click and picks its icon by the theme the next click would
 * bring.
 */
#include "primitives/actionbar/ThemeChangeIcon.h"

#include "primitives/look/GuiParams.h"

namespace Primitives {

ThemeChangeIcon::ThemeChangeIcon(QWidget* parent) : ButtonWithIcon(iconForTheme(GuiParams::instance().theme()), parent)
{
    connect(this, &QAbstractButton::clicked, this, [this] {
        GuiParams& params = GuiParams::instance();
        params.setTheme(GuiParams::toggledTheme(params.theme()));
        // Reads the theme back after setTheme, so that the icon follows the value now in force.
        setIcon(iconForTheme(params.theme()));
    });
}

QString ThemeChangeIcon::iconForTheme(Theme theme)
{
    return GuiParams::toggledTheme(theme) == Theme::Dark ? QStringLiteral(":/images/moon_icon")
                                                          : QStringLiteral(":/images/sun_icon");
}

} // namespace Primitives
