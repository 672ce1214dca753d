// Refuses every close request that comes from outside the program (a
// WM_DELETE_WINDOW client message, say): any client of the display can
// send one, and a closed lock window would uncover the desktop.
#pragma once

#include <QObject>

namespace LockScreen {

class CloseRefusal : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace LockScreen
