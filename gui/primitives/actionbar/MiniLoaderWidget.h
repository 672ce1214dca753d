// A small spinning arc in the accent colour, in a 24 x 24 (scaled) square
// at the top left, whatever size its user gives it.
#pragma once

#include <QPropertyAnimation>
#include <QWidget>

namespace Primitives {

class MiniLoaderWidget : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int angle READ angle WRITE setAngle)

public:
    explicit MiniLoaderWidget(QWidget* parent = nullptr);

    int angle() const { return angle_; }
    void setAngle(int angle);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int angle_ = 0;
    QPropertyAnimation* animation_;
};

} // namespace Primitives
