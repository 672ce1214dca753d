#include "primitives/DialogEntryLayout.h"

#include <QVBoxLayout>

#include "primitives/GuiParams.h"
#include "primitives/LabelBuilder.h"
#include "primitives/VondrelLogo.h"

namespace Primitives {

QVBoxLayout* makeDialogEntryLayout(QWidget& page, const QString& title)
{
    auto* layout = new QVBoxLayout(&page);
    layout->setContentsMargins(GuiParams::scaled(24), GuiParams::scaled(48), GuiParams::scaled(24), 0);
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
