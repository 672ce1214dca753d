// Starts GuiParams as a program does and prints what it found, switches
// the theme once and prints again; each line ends with the theme file's
// content ("-" when there is none). --without-resources: only the font
// family it found.
#include <iostream>
#include <string>

#include <QApplication>
#include <QFont>

#include "primitives/look/GuiParams.h"
#include "primitives/look/Resources.h"
#include "primitives/look/UserTheme.h"
#include "utils/Files.h"

namespace {

std::string themeFile()
{
    try {
        return Utils::readFile(Primitives::userThemePath());
    } catch (...) {
        return "-";
    }
}

void report(const char* when, const GuiParams& params)
{
    std::cout << when << ' ' << Primitives::themeName(params.theme()) << " wallpaper="
              << params.customWallpaper().toStdString() << " logo=" << params.customLogo().toStdString()
              << " background=" << params.defaultBackground().toStdString()
              << " defaultLogo=" << params.defaultLogo().toStdString() << " file=" << themeFile() << std::endl;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // Without the bundle no font can be added: the family the screens get.
    // (Linking the bundle registers it at start; take it out again.)
    if (argc > 1 && std::string(argv[1]) == "--without-resources") {
        Primitives::registerResources();
        Q_CLEANUP_RESOURCE(kestrix_gui);
        std::cout << "family=" << GuiParams::instance().fontFamily().toStdString() << " default="
                  << QFont().family().toStdString() << std::endl;
        return 0;
    }
    Primitives::registerResources();
    GuiParams& params = GuiParams::instance();
    report("start", params);
    params.setTheme(GuiParams::toggledTheme(params.theme()));
    report("switched", params);
    return 0;
}
