// kestrix_gui_gallery <output directory>: renders every gallery page in
// both themes at scale factors 1 and 2 to <page>-<theme>-x<factor>.png,
// with <page>-<theme>-x<factor>.boxes beside it: one line per named child,
// "name x y width height" in the page's pixels. Texts in Russian.
#include <libintl.h>

#include <cstdio>
#include <fstream>
#include <iostream>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFont>

#include "GalleryPage.h"
#include "RussianLocale.h"
#include "primitives/look/GuiParams.h"
#include "primitives/look/Resources.h"
#include "primitives/look/UserTheme.h"
#include "token/Translation.h"

namespace {

void writeBoxes(const QWidget& page, const QString& path)
{
    std::ofstream out(path.toStdString());
    for (const QWidget* child : page.findChildren<QWidget*>()) {
        if (child->objectName().isEmpty()) {
            continue;
        }
        const QRect box(child->mapTo(&page, QPoint(0, 0)), child->size());
        out << child->objectName().toStdString() << ' ' << box.x() << ' ' << box.y() << ' ' << box.width() << ' '
            << box.height() << '\n';
    }
}

bool renderPage(const Gallery::PageMaker& maker, const QString& stem)
{
    const std::unique_ptr<Gallery::Page> page = maker.make();
    page->setWindowTitle(QLatin1String(maker.name));
    page->adjustSize();
    page->show();
    // Active, so that a field given the focus draws it.
    page->activateWindow();
    for (int turn = 0; turn < 10 && !page->isActiveWindow(); ++turn) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    QApplication::processEvents();
    // Animations started while the page was built (a switch set on) end.
    QElapsedTimer settling;
    settling.start();
    while (settling.elapsed() < 300) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Widgets that cut themselves with a mask set it while painting: the
    // first rendering sets them, the second shows them.
    page->grab();
    const bool saved = page->grab().save(stem + QStringLiteral(".png"));
    writeBoxes(*page, stem + QStringLiteral(".boxes"));
    return saved;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: kestrix_gui_gallery <output directory>\n";
        return 2;
    }
    bindtextdomain(Kestrix::kTextDomain, KESTRIX_TEST_CATALOGUES);
    bind_textdomain_codeset(Kestrix::kTextDomain, "UTF-8");
    QApplication application(argc, argv);
    // After the application object, which sets the locale from the
    // environment.
    const RussianLocale russian;
    if (!russian.available()) {
        std::cerr << "no ru_RU.UTF-8 locale\n";
        return 1;
    }
    Primitives::registerResources();
    GuiParams& params = GuiParams::instance();
    const QString output = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(output);

    bool allSaved = true;
    for (const double factor : {1.0, 2.0}) {
        GuiParams::setScaleFactor(factor);
        for (const Primitives::Theme theme : {Primitives::Theme::Light, Primitives::Theme::Dark}) {
            params.setTheme(theme);
            for (const Gallery::PageMaker& maker : Gallery::pages()) {
                const QString stem = QStringLiteral("%1/%2-%3-x%4")
                                         .arg(output, QLatin1String(maker.name),
                                              QString::fromStdString(Primitives::themeName(theme)))
                                         .arg(static_cast<int>(factor));
                allSaved = renderPage(maker, stem) && allSaved;
            }
        }
    }
    GuiParams::setScaleFactor(1.0);
    return allSaved ? 0 : 1;
}
