// The combo box's drop-down arrow: the SVG as drawn, upside down while
// checked.
#pragma once

#include <QAbstractButton>
#include <QSvgRenderer>

namespace Primitives {

class ArrowButton : public QAbstractButton {
public:
    explicit ArrowButton(const QString& resource, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSvgRenderer renderer_;
};

} // namespace Primitives
