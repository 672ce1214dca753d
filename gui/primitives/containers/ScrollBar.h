// The thin vertical scroll bar of the widget set: a track and a handle in
// the accent colour, nothing at all while there is nothing to scroll.
#pragma once

#include <QScrollBar>

namespace Primitives {

class ScrollBar : public QScrollBar {
public:
    explicit ScrollBar(QWidget* parent = nullptr);

    bool hasRange() const { return maximum() != minimum(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace Primitives
