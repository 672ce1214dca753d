/*
 * Marks a press on a disabled button as ignored before the button's own handling sees it, and
 * turns Return or Enter into click() when clickOnEnter_ is set.
 */
#include "primitives/buttons/AbstractButton.h"

#include <QKeyEvent>

namespace Primitives {

AbstractButton::AbstractButton(QWidget* parent) : QAbstractButton(parent)
{
    // The button filters its own events because a filter runs before event(), where
    // QAbstractButton would swallow a disabled button's press.
    installEventFilter(this);
    setCursor(Qt::PointingHandCursor);
}

bool AbstractButton::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this && event->type() == QEvent::MouseButtonPress && !isEnabled()) {
        // Not accepted and not consumed: the parent gets the press.
        event->ignore();
    }
    return QAbstractButton::eventFilter(watched, event);
}

void AbstractButton::keyPressEvent(QKeyEvent* event)
{
    if (clickOnEnter_ && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

} // namespace Primitives
