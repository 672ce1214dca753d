// The base of the widget set's buttons: a press on a disabled button goes
// on to the parent, and Enter clicks only when asked to.
#pragma once

#include <QAbstractButton>

namespace Primitives {

class AbstractButton : public QAbstractButton {
public:
    explicit AbstractButton(QWidget* parent = nullptr);

    void setClickOnEnter(bool on) { clickOnEnter_ = on; }
    bool clickOnEnter() const { return clickOnEnter_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool clickOnEnter_ = false;
};

} // namespace Primitives
