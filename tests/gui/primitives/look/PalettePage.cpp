// The current theme's eighteen colours, one swatch each ("color0" ...).
#include <QGridLayout>

#include "GalleryPage.h"
#include "primitives/look/ColorTables.h"
#include "primitives/look/GuiParams.h"

namespace Gallery {

// Builds the swatches from the id alone, six to a row, so id 17 sits in row 2, column 5, and a
// larger kColorIdCount simply adds cells.
std::unique_ptr<Page> makePalettePage()
{
    auto page = std::make_unique<Page>();
    QGridLayout* grid = pageGrid(*page, 8);
    for (int id = 0; id < Primitives::kColorIdCount; ++id) {
        auto* swatch = new Swatch(id, page.get());
        swatch->setObjectName(QStringLiteral("color%1").arg(id));
        grid->addWidget(swatch, id / 6, id % 6);
    }
    return page;
}

} // namespace Gallery
