/*
 * Lays the vertical scroll bar over the right edge of the content instead of beside it. The
 * content widget, and the bar unless the constructor is told to ignore it, send their events
 * through eventFilter, which sets the viewport's right margin anew from the bar's range. The
 * content thus gets the full width while there is nothing to scroll.
 */
#include "primitives/ScrollArea.h"

#include <QHBoxLayout>

#include "primitives/GuiParams.h"
#include "primitives/ScrollBar.h"

namespace Primitives {

ScrollArea::ScrollArea(bool ignoreBarEvents, QWidget* parent)
    : QScrollArea(parent), scrollBar_(new ScrollBar(this)), scrollBarMargin_(GuiParams::scaled(4))
{
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(QStringLiteral(
        "QWidget#ScrollAreaContent { background: transparent; } QScrollArea { background: transparent; }"));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    horizontalScrollBar()->setEnabled(false);

    // The bar follows the viewport as the area's own, but lives in our
    // layout at the right edge, over the content.
    setVerticalScrollBar(scrollBar_);
    // Keeps the base class from reserving a strip for the bar.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // setVerticalScrollBar moved the bar into the area's own container; take it back, so that the
    // layout below can place it.
    scrollBar_->setParent(this);
    auto* layout = new QHBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->addStretch();
    layout->addWidget(scrollBar_);
    layout->setContentsMargins(0, 0, scrollBarMargin_, 0);
    setViewportMargins(0, 0, 0, 0);
    if (!ignoreBarEvents) {
        scrollBar_->installEventFilter(this);
    }
}

void ScrollArea::setScrollBarMargin(int pixels)
{
    layout()->setContentsMargins(0, 0, pixels, 0);
    scrollBarMargin_ = pixels;
}

void ScrollArea::setContentWidget(QWidget* widget)
{
    // The constructor's style sheet finds the content by this name.
    widget->setObjectName(QStringLiteral("ScrollAreaContent"));
    setWidget(widget);
    widget->installEventFilter(this);
}

QSize ScrollArea::sizeHint() const
{
    if (const QWidget* content = widget()) {
        return content->sizeHint();
    }
    return QScrollArea::sizeHint();
}

bool ScrollArea::eventFilter(QObject* watched, QEvent* event)
{
    // With the default margin, unscaled, that is 4 + 4 = 8 pixels.
    const int right = scrollBar_->hasRange() ? scrollBarMargin_ + GuiParams::scaled(4) : 0;
    setViewportMargins(0, 0, right, 0);
    updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}

} // namespace Primitives
