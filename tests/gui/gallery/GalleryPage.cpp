/*
 * Holds the table of gallery pages and the pieces they share. A caller walks pages() and runs each
 * maker to build a page under the current settings. Margins, spacing and swatch sizes are scaled
 * while a page is built, so the scale factor must be set before its maker runs.
 */
#include "GalleryPage.h"

#include <QPainter>

#include "primitives/backgrounds/BackgroundWidget.h"
#include "primitives/look/DrawingUtils.h"
#include "primitives/look/GuiParams.h"

namespace Gallery {

QGridLayout* pageGrid(Page& page, int spacing)
{
    auto* grid = new QGridLayout(&page);
    const int margin = GuiParams::scaled(16);
    grid->setContentsMargins(margin, margin, margin, margin);
    grid->setSpacing(GuiParams::scaled(spacing));
    return grid;
}

void Page::paintEvent(QPaintEvent*)
{
    // Opaque even if the theme's colour is translucent, so nothing beneath shows through.
    QColor color = GuiParams::instance().color(6);
    color.setAlpha(255);
    QPainter(this).fillRect(rect(), color);
}

WallpaperPage::WallpaperPage() : background_(new Primitives::BackgroundWidget(this)) { background_->lower(); }

void WallpaperPage::resizeEvent(QResizeEvent* event)
{
    // The background is in no layout, so only this call keeps it as large as the page.
    background_->resize(size());
    Page::resizeEvent(event);
}

Swatch::Swatch(int colorId, QWidget* parent) : QWidget(parent), color_(colorId)
{
    setFixedSize(GuiParams::scaled(32), GuiParams::scaled(32));
}

void Swatch::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), color_.resolve()); }

ImageCell::ImageCell(const QString& resource, const QSize& size, QWidget* parent)
    : QWidget(parent), renderer_(resource)
{
    setFixedSize(size);
}

void ImageCell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(0, 0, Primitives::Utils::renderSvg(renderer_, painter, size()));
}

const std::vector<PageMaker>& pages()
{
    // The names go into the output file names, so two alike would overwrite each other's images.
    static const std::vector<PageMaker> all{
        {"palette", makePalettePage},
        {"images", makeImagesPage},
        {"text", makeTextPage},
        {"widgets", makeWidgetsPage},
        {"fields", makeFieldsPage},
        {"variants", makeVariantsPage},
        {"forms", makeFormsPage},
        {"status", makeStatusPage},
        {"change-dialog", makeChangeDialogPage},
        {"unblock-dialog", makeUnblockDialogPage},
        {"wallpapers", makeWallpapersPage},
        {"actionbar", makeActionBarPage},
        {"networkpanel", makeNetworkPanelPage},
        {"greeterlists", makeGreeterListsPage},
    };
    return all;
}

} // namespace Gallery
