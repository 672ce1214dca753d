/*
 * Stacks an optional header above a scroll area whose content widget holds the entries in
 * itemsLayout_. The size hint is capped at heightLimit_, and what does not fit is scrolled. The
 * rounded outline is a window mask rebuilt at each paint, so it follows the size.
 */
#include "primitives/containers/TrayList.h"

#include <QBitmap>
#include <QPainter>
#include <QVBoxLayout>

#include "primitives/containers/ScrollArea.h"
#include "primitives/look/DrawingUtils.h"
#include "primitives/look/GuiParams.h"

namespace Primitives {

TrayList::TrayList(QWidget* parent)
    : QWidget(parent), mainLayout_(new QVBoxLayout(this)), scrollArea_(new ScrollArea(false)),
      itemsLayout_(new QVBoxLayout), heightLimit_(GuiParams::scaled(200))
{
    setMinimumWidth(GuiParams::scaled(76));
    // The vertical policy Maximum makes the height of sizeHint() an upper bound, which is how the
    // height limit takes hold in a parent layout.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    mainLayout_->setContentsMargins(0, 0, 0, 0);
    mainLayout_->setSpacing(0);
    mainLayout_->setAlignment(Qt::AlignTop);
    scrollArea_->setScrollBarMargin(GuiParams::scaled(8));
    mainLayout_->addWidget(scrollArea_, 0, Qt::AlignTop);

    auto* content = new QWidget;
    // Fixed keeps the content at the height its entries ask for, so that a long list scrolls
    // instead of being squeezed into the viewport.
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    content->setStyleSheet(QStringLiteral("QWidget { background: transparent; }"));
    const int gap = GuiParams::scaled(4);
    itemsLayout_->setContentsMargins(gap, gap, gap, gap);
    itemsLayout_->setSpacing(gap);
    content->setLayout(itemsLayout_);
    // The content needs its layout before it goes into the scroll area: QScrollArea does not show
    // a widget whose layout is added later.
    scrollArea_->setContentWidget(content);
}

void TrayList::addItem(QWidget* item) { itemsLayout_->addWidget(item); }

void TrayList::clearItems() { Utils::clearLayout(itemsLayout_); }

void TrayList::insertHeader(QWidget* header)
{
    mainLayout_->insertWidget(0, header);
    header_ = header;
}

void TrayList::removeHeader()
{
    // Only the header: the scroll area below it stays whatever is asked.
    if (header_ == nullptr) {
        return;
    }
    mainLayout_->removeWidget(header_);
    // deleteLater() waits for the event loop, and until then the header is still a child and would
    // stay visible outside the layout.
    header_->hide();
    header_->deleteLater();
    header_ = nullptr;
}

void TrayList::setHeightLimit(int pixels)
{
    heightLimit_ = pixels;
    update();
}

void TrayList::setItemsAlignment(Qt::Alignment alignment) { itemsLayout_->setAlignment(alignment); }

QSize TrayList::sizeHint() const
{
    QSize hint = QWidget::sizeHint();
    // With a limit of 200, entries asking for 320 get 200 and entries asking for 120 keep 120.
    hint.setHeight(std::min(hint.height(), heightLimit_));
    return hint;
}

void TrayList::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QBitmap mask(size());
    mask.clear();
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::color1);
    const int radius = GuiParams::scaled(12);
    painter.drawRoundedRect(rect(), radius, radius);
    // The painter has to let go of the bitmap before it is used as the mask.
    painter.end();
    setMask(mask);
}

void TrayList::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each time the list is shown it goes back to its top, wherever it was scrolled before.
    scrollArea_->ensureVisible(0, 0, 50, 50);
}

} // namespace Primitives
