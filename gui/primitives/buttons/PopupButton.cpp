/*
 * Toggles a separate pop-up window from an icon click and keeps it placed under the icon. Opening
 * and closing go through setPopupWidgetActive(), which keeps the wanted state in active_. The
 * filter on the pop-up reacts when it is shown, hidden or laid out anew, while event() watches the
 * button's own moves and the activation of its window.
 */
#include "primitives/buttons/PopupButton.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLayout>

#include "primitives/buttons/ButtonWithIcon.h"
#include "primitives/look/GuiParams.h"

namespace Primitives {
namespace {

// Unscaled: the pop-up's right edge this far beyond the button's, its top
// this far below the button's bottom.
constexpr int kRightOverhang = 5;
constexpr int kGapBelow = 8;

} // namespace

PopupButton::PopupButton(const QString& iconPath, QWidget* popupWidget, QWidget* parent)
    : QWidget(parent), icon_(new ButtonWithIcon(iconPath))
{
    setFixedSize(GuiParams::scaled(40), GuiParams::scaled(40));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon_);
    setPopupWidget(popupWidget);
    connect(icon_, &QAbstractButton::clicked, this, [this] {
        setPopupWidgetActive(popupWidget_ != nullptr && !popupWidget_->isVisible());
    });
}

PopupButton::~PopupButton()
{
    if (popupWidget_ != nullptr) {
        popupWidget_->removeEventFilter(this);
        popupWidget_->deleteLater();
    }
}

void PopupButton::setPopupWidget(QWidget* popupWidget)
{
    if (popupWidget_ != nullptr) {
        popupWidget_->removeEventFilter(this);
        popupWidget_->deleteLater();
    }
    popupWidget_ = popupWidget;
    if (popupWidget == nullptr) {
        return;
    }
    popupWidget->setWindowFlags(popupWidget->windowFlags() | Qt::Popup);
    popupWidget->setAttribute(Qt::WA_NoSystemBackground);
    popupWidget->setAttribute(Qt::WA_TranslucentBackground);
    // The layout must not limit the window's size, which the LayoutRequest case sets with
    // adjustSize().
    popupWidget->layout()->setSizeConstraint(QLayout::SetNoConstraint);
    popupWidget->installEventFilter(this);
    updatePopupPosition();
}

void PopupButton::setIcon(const QString& iconPath) { icon_->setIcon(iconPath); }

void PopupButton::setPopupWidgetActive(bool active)
{
    // Set before setVisible(): hiding sends a Hide event to eventFilter(), which would call back
    // here if active_ were still true.
    active_ = active;
    if (popupWidget_ == nullptr) {
        return;
    }
    popupWidget_->setVisible(active);
    popupWidget_->setEnabled(active);
    if (active) {
        popupWidget_->activateWindow();
    }
}

void PopupButton::updatePopupPosition()
{
    // A hidden pop-up isn't placed; its Show event calls this again.
    if (parentWidget() == nullptr || popupWidget_ == nullptr || !popupWidget_->isVisible()) {
        return;
    }
    const QPoint at = mapToGlobal(QPoint(0, 0));
    // The geometry is stored before the move, so the next call after a real move gets past this
    // test once more and moves to the same spot; later calls with nothing changed stop here.
    if (popupWidget_->geometry() == placedGeometry_ && at == placedAt_) {
        return;
    }
    placedGeometry_ = popupWidget_->geometry();
    placedAt_ = at;
    // With a 40 x 40 button at (900, 20) and a pop-up 300 wide, x is 900 + 40 - 300 + 5 = 645 and
    // y is 20 + 40 + 8 = 68.
    popupWidget_->move(at.x() + width() - popupWidget_->width() + kRightOverhang, at.y() + height() + kGapBelow);
}

bool PopupButton::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
        if (active_) {
            updatePopupPosition();
        }
        break;
    case QEvent::WindowActivate:
        // With the pointer on the button, a click may be on its way; closing now would make it
        // find the pop-up hidden and open it again.
        if (active_ && !underMouse()) {
            setPopupWidgetActive(false);
        }
        break;
    default:
        break;
    }
    return handled;
}

bool PopupButton::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == popupWidget_) {
        switch (event->type()) {
        case QEvent::Show:
            updatePopupPosition();
            break;
        case QEvent::Hide:
            // Qt closes a pop-up on a click outside it; without a window
            // manager no activation follows to say so.
            if (active_) {
                setPopupWidgetActive(false);
            }
            break;
        case QEvent::LayoutRequest:
            // The size comes first, since x depends on the pop-up's width: growing from 300 to 340
            // moves x 40 to the left.
            popupWidget_->adjustSize();
            updatePopupPosition();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace Primitives
