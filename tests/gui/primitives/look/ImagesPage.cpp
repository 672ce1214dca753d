// Every embedded image at the size the widgets take it in ("image_<name>");
// the two wallpapers at a tenth. Image sizes are not scaled.
#include <QGridLayout>

#include "GalleryPage.h"
#include "primitives/look/GuiParams.h"

namespace Gallery {

namespace {

// Lays out one cell per name in this list, eight to a row and in list order. A name serves both as
// the resource path under ":/images/" and as the end of the cell's object name, so renaming or
// moving an entry changes what a lookup or a picture of the page finds.
constexpr const char* kImages[] = {
    "background_light", "background_dark", "vondrel-logo", "token_icon_vd", "token_icon_touch",
    "token_icon_jc", "token_icon_yk", "token_status_blocked", "token_status_cant_login", "success",
    "failed", "no_tokens", "exclamation_icon", "eye", "eye_crossed",
    "moon_icon", "sun_icon", "settings_icon", "shutdown_button", "reboot_button",
    "net_manager", "net_ethernet", "net_wifi", "net_wifi_new", "net_disabled",
    "net_retry", "empty", "checked_arrow", "combobox_arrow", "drop_down_arrow",
    "drop_down_arrow_open", "drop_down_arrow_grey", "key_outline", "user_scripts_icon", "status_success",
    "status_warning", "status_fail",
};

} // namespace

std::unique_ptr<Page> makeImagesPage()
{
    auto page = std::make_unique<Page>();
    QGridLayout* grid = pageGrid(*page, 12);
    int index = 0;
    for (const char* name : kImages) {
        const QString resource = QStringLiteral(":/images/") + QLatin1String(name);
        QSize size = QSvgRenderer(resource).defaultSize();
        // The prefix matches background_light and background_dark. QSize division rounds, so 1440
        // x 1024 becomes 144 x 102.
        if (QLatin1String(name).startsWith(QLatin1String("background"))) {
            size /= 10;
        }
        auto* cell = new ImageCell(resource, size, page.get());
        cell->setObjectName(QStringLiteral("image_") + QLatin1String(name));
        // Row and column follow from the running index: the last of the 37 images has index 36 and
        // lands in row 4, column 4.
        grid->addWidget(cell, index / 8, index % 8, Qt::AlignLeft | Qt::AlignTop);
        ++index;
    }
    return page;
}

} // namespace Gallery
