/*
 * Paints a filled rounded rectangle and leaves the text to a Label in the layout. setType() picks
 * and translates the caption, and the two size hints keep one height while the least width follows
 * the caption.
 */
#include "primitives/buttons/DialogButton.h"

#include <algorithm>
#include <array>

#include <QHBoxLayout>
#include <QPainter>

#include "primitives/look/GuiParams.h"
#include "primitives/look/Paddings.h"
#include "primitives/look/TrToQString.h"
#include "primitives/text/LabelBuilder.h"

namespace Primitives {

namespace {

// Indexed by Kind, so the order must match the enum: Unblock is 3, the last entry.
constexpr std::array<const char*, 4> kCaptions{"Continue", "Change", "Go to the desktop", "Unblock"};

} // namespace

DialogButton::DialogButton(int kind, QWidget* parent)
    : QAbstractButton(parent),
      caption_(LabelBuilder().color(VdColor(6)).pixelSize(GuiParams::scaled(16)).weight(QFont::Medium).build())
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(GuiParams::scaled(Paddings::kButtonCaption));
    layout->setAlignment(Qt::AlignCenter);
    setType(kind);
    layout->addWidget(caption_);
}

void DialogButton::setType(int kind)
{
    // Kind 4 or -1 fails this test and leaves the text alone, yet kind_ still takes the value.
    if (kind >= 0 && kind < static_cast<int>(kCaptions.size())) {
        caption_->setText(Kestrix::trToQString(kCaptions[static_cast<std::size_t>(kind)]));
    }
    kind_ = kind;
    adjustSize();
}

// Gives the current width back, so the hint itself asks for no change of width.
QSize DialogButton::sizeHint() const { return {width(), GuiParams::scaled(44)}; }

// Wide enough for the whole caption: a long translation would be cut at
// the bare least width.
QSize DialogButton::minimumSizeHint() const
{
    // The layout's minimum counts the caption's margins too: with 150 from scaled() and 190 from
    // the layout, the result is 190.
    return {std::max(GuiParams::scaled(150), layout()->minimumSize().width()), GuiParams::scaled(44)};
}

void DialogButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(GuiParams::instance().color(4));
    painter.drawRoundedRect(rect(), GuiParams::scaled(8), GuiParams::scaled(8));
}

} // namespace Primitives
