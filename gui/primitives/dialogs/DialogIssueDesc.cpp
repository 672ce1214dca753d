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
} // namespace

DialogIssueDesc::DialogIssueDesc(QWidget* parent)
    : QWidget(parent), icon_(new ColoredSvg(":images/exclamation_icon", VdColor(kErrorColor))),
      label_(LabelBuilder().color(VdColor(0)).pixelSize(GuiParams::scaled(14)).lineHeight(GuiParams::scaled(20)).build())
{
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    setMaximumWidth(GuiParams::scaled(362));
    auto* layout = new QHBoxLayout(this);
    layout->setAlignment(Qt::AlignCenter);
    layout->setContentsMargins(GuiParams::scaled(12), GuiParams::scaled(12), GuiParams::scaled(24),
                               GuiParams::scaled(12));
    layout->setSpacing(GuiParams::scaled(8));
    icon_->setFixedSize(GuiParams::scaled(20), GuiParams::scaled(20));
    layout->addWidget(icon_, 0, Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(label_, 0, Qt::AlignLeft | Qt::AlignTop);
}

int DialogIssueDesc::textWidth()
{
    return GuiParams::scaled(362) - GuiParams::scaled(12) - GuiParams::scaled(24) - GuiParams::scaled(20) -
           GuiParams::scaled(8);
}

void DialogIssueDesc::setText(const QString& text)
{
    text_ = text;
    label_->setText(Utils::wrapText(text, label_->font(), textWidth()));
}

void DialogIssueDesc::showError(const QString& text)
{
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
