#include "primitives/containers/ScrollArea.h"

#include <QEvent>
#include <QHBoxLayout>

#include "primitives/containers/ScrollBar.h"
#include "primitives/look/GuiParams.h"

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
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollBar_->setParent(this);
    auto* layout = new QHBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->addStretch();
    layout->addWidget(scrollBar_);
    layout->setContentsMargins(0, 0, scrollBarMargin_, 0);
    setViewportMargins(0, 0, 0, 0);
    if (!ignoreBarEvents) {
        // Queued: the range changes amid the area's own scroll bar update.
        connect(scrollBar_, &QScrollBar::rangeChanged, this, &ScrollArea::fitToBar, Qt::QueuedConnection);
    }
}

void ScrollArea::setScrollBarMargin(int pixels)
{
    layout()->setContentsMargins(0, 0, pixels, 0);
    scrollBarMargin_ = pixels;
    fitToBar();
}

void ScrollArea::setContentWidget(QWidget* widget)
{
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

void ScrollArea::fitToBar()
{
    const int right = scrollBar_->hasRange() ? scrollBarMargin_ + GuiParams::scaled(4) : 0;
    if (viewportMargins().right() != right) {
        setViewportMargins(0, 0, right, 0);
    }
}

bool ScrollArea::eventFilter(QObject* watched, QEvent* event)
{
    // The base updates the bar's range first. Only the content's size and
    // layout move the range or our size hint: reacting to its paints as
    // well would ask for a layout pass, and more paints, at every paint.
    const bool handled = QScrollArea::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::LayoutRequest:
    case QEvent::Show:
    case QEvent::Hide:
        fitToBar();
        updateGeometry();
        break;
    default:
        break;
    }
    return handled;
}

} // namespace Primitives
