// The greeter's power list and desktop-session chooser on the frosted
// panels its action bar opens them on.
#include <QGridLayout>

#include "GalleryPage.h"
#include "fly-dm-plugin/lists/ShutdownList.h"
#include "fly-dm-plugin/lists/WindowManagerList.h"
#include "primitives/backgrounds/BlurredBackgroundWidget.h"

namespace Gallery {

// Builds a gallery page with the power list and the session list side by side, each given a
// blurred background on the page. The object names are the keys under which the gallery test finds
// their boxes.
std::unique_ptr<Page> makeGreeterListsPage()
{
    auto page = std::make_unique<WallpaperPage>();
    QGridLayout* grid = pageGrid(*page, 16);

    auto* power = new Primitives::ShutdownList;
    power->setObjectName(QStringLiteral("powerList"));
    new Primitives::BlurredBackgroundWidget(page.get(), power);
    grid->addWidget(power, 0, 0, Qt::AlignLeft | Qt::AlignTop);

    // The gallery test derives the list's height from these three entries; the second argument
    // repeats one of them.
    auto* sessions = new Primitives::WindowManagerList(
        {QStringLiteral("Fly"), QStringLiteral("Xfce"), QStringLiteral("MATE")}, QStringLiteral("Xfce"));
    sessions->setObjectName(QStringLiteral("sessionList"));
    new Primitives::BlurredBackgroundWidget(page.get(), sessions);
    grid->addWidget(sessions, 0, 1, Qt::AlignLeft | Qt::AlignTop);
    return page;
}

} // namespace Gallery
