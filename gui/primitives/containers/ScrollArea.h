// A vertical scroll area with the thin bar floating at its right edge over
// a transparent background; content never lies under a visible bar and
// takes the full width when nothing scrolls.
#pragma once

#include <QScrollArea>

namespace Primitives {

class ScrollBar;

class ScrollArea : public QScrollArea {
public:
    // ignoreBarEvents: do not follow the bar's own range changes (lists whose
    // content alone decides the range).
    explicit ScrollArea(bool ignoreBarEvents, QWidget* parent = nullptr);

    void setScrollBarMargin(int pixels);
    int scrollBarMargin() const { return scrollBarMargin_; }
    void setContentWidget(QWidget* widget);
    ScrollBar* scrollBar() const { return scrollBar_; }

    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The viewport leaves room for the bar only while there is a range.
    void fitToBar();

    ScrollBar* scrollBar_;
    int scrollBarMargin_;
};

} // namespace Primitives
