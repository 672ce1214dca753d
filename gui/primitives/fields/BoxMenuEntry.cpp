/*
 * Turns a click on the row into a signal that carries its text, which the menu uses to find and
 * mark the row.
 */
#include "primitives/fields/BoxMenuEntry.h"

#include <QHBoxLayout>

#include "primitives/look/GuiParams.h"
#include "primitives/text/LabelBuilder.h"

namespace Primitives {

BoxMenuEntry::BoxMenuEntry(const QString& text, QWidget* parent)
    : QAbstractButton(parent), text_(text),
      label_(LabelBuilder().text(text).color(VdColor(0)).pixelSize(GuiParams::scaled(16)).build())
{
    setCheckable(true);
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(GuiParams::scaled(QMargins(12, 10, 12, 12)));
    setFixedHeight(GuiParams::scaled(40));
    layout->addWidget(label_, 0, Qt::AlignLeft | Qt::AlignVCenter);
    connect(this, &QAbstractButton::clicked, this, [this] { emit chosen(text_); });
}

void BoxMenuEntry::setSelected(bool selected)
{
    setChecked(selected);
    // The row paints nothing itself, so the checked state alone would not be seen; the label's
    // colour shows it. setChecked does not emit clicked, so no choice is reported.
    label_->setTextColor(VdColor(selected ? 5 : 0));
}

QString BoxMenuEntry::text() const { return label_->text(); }

} // namespace Primitives
