/*
 * Swallows spontaneous close events of the objects it watches; a close() by the program itself
 * passes through.
 */
#include "lock-screen/CloseRefusal.h"

#include <QCloseEvent>

namespace LockScreen {

bool CloseRefusal::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close && event->spontaneous()) {
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace LockScreen
