/*
 * Builds a black top-level window that bypasses the window manager and stays when asked to close.
 */
#include "lock-screen/Shutter.h"

#include <QCloseEvent>
#include <QPalette>

namespace LockScreen {

Shutter::Shutter()
    : QWidget(nullptr, Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    QPalette black = palette();
    black.setColor(QPalette::All, QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void Shutter::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the widget open; deleting the object still removes it.
    event->ignore();
}

} // namespace LockScreen
