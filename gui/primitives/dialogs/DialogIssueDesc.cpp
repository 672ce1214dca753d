/*
 * Shows an icon and a wrapped message on a rounded box, as an error or as a warning; the two
 * differ in the icon's colour alone. Both ways lead through setText(), which keeps the unwrapped
 * text in text_ and gives the label a copy broken into lines, so that a resize can wrap the
 * original afresh.
 */
#include "primitives/dialogs/DialogIssueDesc.h"

#include <QHBoxLayout>
#include <QPainter>

#include "primitives/buttons/ColoredSvg.h"
#include "primitives/look/DrawingUtils.h"
#include "primitives/look/GuiParams.h"
#include "primitives/text/LabelBuilder.h"

namespace Primitives {

namespace {
constexpr int kErrorColor = 11;
constexpr int kWarningColor = 12;
// The text wraps to what the box's largest width leaves beside the icon.
constexpr int kMaxWidth = 362;
// The order is left, top, right, bottom, so the wider 24 is on the right, beyond the text.
constexpr QMargins kMargins{12, 12, 24, 12};
constexpr int kIconSize = 20;
constexpr int kSpacing = 8;
} // namespace

DialogIssueDesc::DialogIssueDesc(QWidget* parent)
    : QWidget(parent), icon_(new ColoredSvg(":images/exclamation_icon", VdColor(kErrorColor))),
      label_(LabelBuilder().color(VdColor(0)).pixelSize(GuiParams::scaled(14)).lineHeight(GuiParams::scaled(20)).build())
{
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    setMaximumWidth(GuiParams::scaled(kMaxWidth));
    auto* layout = new QHBoxLayout(this);
    layout->setAlignment(Qt::AlignCenter);
    layout->setContentsMargins(GuiParams::scaled(kMargins));
    layout->setSpacing(GuiParams::scaled(kSpacing));
    icon_->setFixedSize(GuiParams::scaled(kIconSize), GuiParams::scaled(kIconSize));
    layout->addWidget(icon_, 0, Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(label_, 0, Qt::AlignLeft | Qt::AlignTop);
}

int DialogIssueDesc::textWidth()
{
    // At a scale of 1 this is 362 - 12 - 24 - 20 - 8 = 298. It starts from the largest width
    // rather than the current one, so the line breaks do not depend on how wide the box happens to
    // be.
    const QMargins margins = GuiParams::scaled(kMargins);
    return GuiParams::scaled(kMaxWidth) - margins.left() - margins.right() - GuiParams::scaled(kIconSize) -
           GuiParams::scaled(kSpacing);
}

void DialogIssueDesc::setText(const QString& text)
{
    // Wrapping the label's own text again would keep the old line breaks, hence the stored
    // original.
    text_ = text;
    label_->setText(Utils::wrapText(text, label_->font(), textWidth()));
}

void DialogIssueDesc::showError(const QString& text)
{
    // The colour is set on every call, as the same box may have shown a warning before.
    icon_->setColor(VdColor(kErrorColor));
    setText(text);
}

void DialogIssueDesc::showWarning(const QString& text)
{
    icon_->setColor(VdColor(kWarningColor));
    setText(text);
}

void DialogIssueDesc::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    setText(text_);
}

void DialogIssueDesc::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(GuiParams::instance().color(6));
    painter.drawRoundedRect(rect(), GuiParams::scaled(8), GuiParams::scaled(8));
}

} // namespace Primitives
