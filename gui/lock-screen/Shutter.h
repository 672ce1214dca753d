// The black cover of a screen other than the main one.
#pragma once

#include <QWidget>

namespace LockScreen {

class Shutter : public QWidget {
    Q_OBJECT

public:
    Shutter();

protected:
    // A cover never closes: only the end of the run takes it away.
    void closeEvent(QCloseEvent* event) override;
};

} // namespace LockScreen
