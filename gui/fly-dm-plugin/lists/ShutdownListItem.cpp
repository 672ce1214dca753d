/*
 * Builds one row whose label and icon both start in the text colour the base holds at
 * construction; afterwards the base's colour hook reaches only the icon.
 */
#include "fly-dm-plugin/lists/ShutdownListItem.h"

#include <QHBoxLayout>

#include "primitives/buttons/ColoredSvg.h"
#include "primitives/look/GuiParams.h"
#include "primitives/text/LabelBuilder.h"

namespace Primitives {

ShutdownListItem::ShutdownListItem(QWidget* parent, const QString& text, const QString& iconPath)
    : TrayListItem(parent),
      label_(LabelBuilder().text(text).color(textColor()).pixelSize(GuiParams::scaled(16)).build()),
      icon_(new ColoredSvg(iconPath, textColor()))
{
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(GuiParams::scaled(40));
    setContentsMargins(GuiParams::scaled(12), 0, GuiParams::scaled(8), 0);

    auto* layout = new QHBoxLayout(this);
    layout->setAlignment(Qt::AlignVCenter);
    layout->setContentsMargins(0, 0, 0, 0);
    // The label and icon were not given this entry as parent; adding them to its layout makes it
    // their parent and owner.
    layout->addWidget(label_);
    // Takes the spare width, which keeps the icon at the right edge.
    layout->addStretch();
    layout->addWidget(icon_, 0, Qt::AlignRight | Qt::AlignVCenter);
}

void ShutdownListItem::onTextColorChanged() { icon_->setColor(textColor()); }

} // namespace Primitives
