/*
 * Holds the process-wide look: theme, colours, images, font family and scale factor. Construction
 * loads the saved theme and the configuration, then runs setTheme, the same path a later switch
 * takes. Widgets fetch colours by id while painting, so a switch only has to replace the table and
 * schedule repaints. Sizes are plain numbers computed at the time of the call and do not follow a
 * later change of the factor.
 */
#include "primitives/look/GuiParams.h"

#include <cmath>
#include <stdexcept>

#include <QApplication>
#include <QFontDatabase>
#include <QWidget>

#include "primitives/look/UserTheme.h"

namespace {

// Static, so sizes computed before GuiParams exists follow the rule too.
double currentScaleFactor = 1.0;

// The regular face has to stay first: loadFonts takes the family name from entry 0.
constexpr const char* kFontResources[] = {
    ":/fonts/Ubuntu-Regular", ":/fonts/Ubuntu-Bold",  ":/fonts/Ubuntu-BoldItalic", ":/fonts/Ubuntu-Italic",
    ":/fonts/Ubuntu-Light",   ":/fonts/Ubuntu-LightItalic", ":/fonts/Ubuntu-Medium", ":/fonts/Ubuntu-MediumItalic",
};

} // namespace

// Built on first use. The constructor loads fonts, which Qt allows only once a QGuiApplication
// exists.
GuiParams& GuiParams::instance()
{
    static GuiParams params;
    return params;
}

GuiParams::GuiParams()
    : QObject(nullptr),
      theme_(Primitives::loadUserTheme()),
      guiConfig_(Primitives::loadGuiConfig()),
      fontFamily_(loadFonts()),
      colors_(colorTable())
{
    // Overwrites a factor set before the first instance() call, so set it afterwards.
    setScaleFactor(1.0);
    setTheme(theme_);
}

void GuiParams::setTheme(Primitives::Theme theme)
{
    theme_ = theme;
    // The table is replaced before the repaints are scheduled and the signal is sent, so both find
    // the new colours.
    colors_ = colorTable();
    const bool dark = theme == Primitives::Theme::Dark;
    const auto [wallpaper, logo] =
        Primitives::themeImages(guiConfig_, dark ? Primitives::kDarkThemeSection : Primitives::kLightThemeSection);
    customWallpaper_ = QString::fromStdString(wallpaper);
    customLogo_ = QString::fromStdString(logo);
    defaultBackground_ = dark ? QStringLiteral(":/images/background_dark") : QStringLiteral(":/images/background_light");
    defaultLogo_ = QStringLiteral(":/images/vondrel-logo");
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
        for (QWidget* widget : QApplication::allWidgets()) {
            widget->update();
        }
    }
    Primitives::saveUserTheme(theme);
    emit themeUpdated();
}

Primitives::Theme GuiParams::toggledTheme(Primitives::Theme theme)
{
    return theme == Primitives::Theme::Dark ? Primitives::Theme::Light : Primitives::Theme::Dark;
}

QColor GuiParams::color(int colorId) const
{
    const auto found = colors_.constFind(colorId);
    // An unknown id throws here, where QMap::value would quietly return an invalid colour.
    if (found == colors_.constEnd()) {
        throw std::runtime_error("Unknown color id");
    }
    return *found;
}

ColorTable GuiParams::colorTable() const { return Primitives::themeColorTable(theme_); }

void GuiParams::setScaleFactor(double factor) { currentScaleFactor = factor; }

double GuiParams::scaleFactor() { return currentScaleFactor; }

int GuiParams::scaled(double base)
{
    // At factor 1.25 a base of 44 gives 55. At 0.4 a base of 1 rounds to 0 and is raised to 1, so
    // thin lines do not vanish.
    const int size = static_cast<int>(std::lround(currentScaleFactor * base));
    return size == 0 ? 1 : size;
}

QMargins GuiParams::scaled(const QMargins& base)
{
    // A zero margin has to bypass scaled(), which would make it 1. At factor 1.5 the margins 12,
    // 0, 12, 0 become 18, 0, 18, 0.
    const auto side = [](int length) { return length == 0 ? 0 : scaled(length); };
    return {side(base.left()), side(base.top()), side(base.right()), side(base.bottom())};
}

QString GuiParams::loadFonts()
{
    int regularId = -1;
    for (const char* resource : kFontResources) {
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(resource));
        if (regularId == -1 && resource == kFontResources[0]) {
            regularId = id;
        }
    }
    // If the regular face failed to load, the id is -1 and the list is empty, so the application's
    // default family is used.
    const QStringList families = QFontDatabase::applicationFontFamilies(regularId);
    return families.isEmpty() ? QFont().family() : families.first();
}
