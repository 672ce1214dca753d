// The process-wide look of the screens: theme and its colour table, font
// family, the administrator's wallpaper and logo, the size rule.
#pragma once

#include <QMargins>
#include <QObject>
#include <QString>

#include "primitives/look/ColorTables.h"
#include "primitives/look/GuiConfig.h"
#include "primitives/look/Theme.h"

class GuiParams : public QObject {
    Q_OBJECT

public:
    // Made on first use (needs the application object for the fonts),
    // lives until the process ends.
    static GuiParams& instance();

    Primitives::Theme theme() const { return theme_; }
    // Repaints every widget, stores the choice for the user, then emits
    // themeUpdated.
    void setTheme(Primitives::Theme theme);
    static Primitives::Theme toggledTheme(Primitives::Theme theme);

    const ColorTable& colors() const { return colors_; }
    // Throws std::runtime_error("Unknown color id") for an id outside the
    // table.
    QColor color(int colorId) const;
    ColorTable colorTable() const;

    const QString& fontFamily() const { return fontFamily_; }
    const QString& customWallpaper() const { return customWallpaper_; }
    const QString& customLogo() const { return customLogo_; }
    const QString& defaultBackground() const { return defaultBackground_; }
    const QString& defaultLogo() const { return defaultLogo_; }

    static void setScaleFactor(double factor);
    static double scaleFactor();
    // lround(factor x base); never 0, so a scaled hairline stays visible.
    static int scaled(double base);
    // Each side by the rule above, but a zero side stays 0.
    static QMargins scaled(const QMargins& base);

    // Registers the eight embedded fonts; the family of the regular one,
    // or the application's default family when it could not be added.
    static QString loadFonts();

signals:
    void themeUpdated();

private:
    GuiParams();

    Primitives::Theme theme_;
    GuiConfig guiConfig_;
    QString fontFamily_;
    QString customWallpaper_;
    QString customLogo_;
    QString defaultBackground_;
    QString defaultLogo_;
    ColorTable colors_;
};
