// The black cover of a screen other than the main one.
#pragma once

#include <QWidget>

namespace LockScreen {

class Shutter : public QWidget {
    Q_OBJECT

public:
    Shutter();
};

} // namespace LockScreen
