// The theme's wallpaper in a wide and a tall box, the logo over the wide
// one, and a frosted panel over each.
#include <QGridLayout>
#include <QVBoxLayout>

#include "GalleryPage.h"
#include "primitives/backgrounds/BackgroundWidget.h"
#include "primitives/backgrounds/BlurredBackgroundWidget.h"
#include "primitives/backgrounds/VondrelLogo.h"
#include "primitives/look/GuiParams.h"
#include "primitives/text/LabelBuilder.h"

namespace Gallery {

namespace {

// Siblings made later are stacked above earlier ones, so the order matters: the background first,
// then the logo, then the panel's target with its text. The panel rectangle is in the box's
// coordinates and already scaled by the caller.
QWidget* wallpaper(const QSize& size, const QRect& panel)
{
    auto* box = new QWidget;
    box->setFixedSize(size);
    auto* background = new Primitives::BackgroundWidget(box);
    background->setGeometry(0, 0, size.width(), size.height());
    // Both boxes use the same inner names, so a search by name has to start from wallpaperWide or
    // wallpaperTall.
    background->setObjectName(QStringLiteral("background"));
    auto* logo = new Primitives::VondrelLogo(box);
    logo->setObjectName(QStringLiteral("logo"));
    logo->move(GuiParams::scaled(16), GuiParams::scaled(16));
    logo->resize(logo->sizeHint());
    auto* target = new QWidget(box);
    target->setObjectName(QStringLiteral("panelTarget"));
    target->setGeometry(panel);
    new Primitives::BlurredBackgroundWidget(background, target);
    auto* layout = new QVBoxLayout(target);
    layout->addWidget(Primitives::LabelBuilder()
                          .text(QStringLiteral("12:30"))
                          .color(VdColor(0))
                          .pixelSize(GuiParams::scaled(16))
                          .alignment(Qt::AlignCenter)
                          .build());
    // The box has no parent yet; the caller hands it over by adding it to the grid.
    return box;
}

} // namespace

std::unique_ptr<Page> makeWallpapersPage()
{
    auto page = std::make_unique<Page>();
    QGridLayout* grid = pageGrid(*page, 16);
    // Before scaling the panel ends at 420 + 200 = 620 of 640 and at 296 + 48 = 344 of 360, which
    // puts it in the bottom right corner with margins of 20 and 16.
    QWidget* wide = wallpaper(QSize(GuiParams::scaled(640), GuiParams::scaled(360)),
                              QRect(GuiParams::scaled(420), GuiParams::scaled(296), GuiParams::scaled(200),
                                    GuiParams::scaled(48)));
    wide->setObjectName(QStringLiteral("wallpaperWide"));
    grid->addWidget(wide, 0, 0, Qt::AlignLeft | Qt::AlignTop);
    // Here the panel is centred: 20 is left on either side of its 200 in a width of 240, and 140
    // above and below its 80 in a height of 360.
    QWidget* tall = wallpaper(QSize(GuiParams::scaled(240), GuiParams::scaled(360)),
                              QRect(GuiParams::scaled(20), GuiParams::scaled(140), GuiParams::scaled(200),
                                    GuiParams::scaled(80)));
    tall->setObjectName(QStringLiteral("wallpaperTall"));
    grid->addWidget(tall, 0, 1, Qt::AlignLeft | Qt::AlignTop);
    return page;
}

} // namespace Gallery
