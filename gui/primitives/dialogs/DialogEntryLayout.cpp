/*
 * Builds the shared head of an entry page in a vertical layout and returns that layout for the
 * caller to append its fields to.
 */
#include "primitives/dialogs/DialogEntryLayout.h"

#include <QVBoxLayout>

#include "primitives/backgrounds/VondrelLogo.h"
#include "primitives/look/GuiParams.h"
#include "primitives/look/Paddings.h"
#include "primitives/text/LabelBuilder.h"

namespace Primitives {

QVBoxLayout* makeDialogEntryLayout(QWidget& page, const QString& title)
{
    // Constructing the layout with the page installs it there, so the page must not have a layout
    // yet; the page then owns it.
    auto* layout = new QVBoxLayout(&page);
    layout->setContentsMargins(GuiParams::scaled(Paddings::page(0)));
    // With no spacing of its own, the layout has exactly the gaps added explicitly, here and by
    // the caller.
    layout->setSpacing(0);
    layout->addWidget(new VondrelLogo, 0, Qt::AlignHCenter);
    layout->addSpacing(GuiParams::scaled(12));
    layout->addWidget(LabelBuilder()
                          .text(title)
                          .alignment(Qt::AlignCenter)
                          .color(VdColor(0))
                          .pixelSize(GuiParams::scaled(24))
                          .weight(QFont::Bold)
                          .build(),
                      0, Qt::AlignHCenter);
    layout->addSpacing(GuiParams::scaled(48));
    return layout;
}

} // namespace Primitives
