// The eye on the secret field: checked while the field shows its text.
// Dim while the field is empty, bright once it holds text, crossed while
// the text is shown.
#pragma once

#include <QAbstractButton>

namespace Primitives {

class ColoredSvg;

class DialogPasswordWatchButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit DialogPasswordWatchButton(QWidget* parent);

    const ColoredSvg& icon() const { return *icon_; }

public slots:
    void setEnabledColor(bool enabled);

protected:
    // The icon child draws it all.
    void paintEvent(QPaintEvent*) override {}

private slots:
    void onClicked();

private:
    void updateIconColor();

    bool enabledColor_ = false;
    ColoredSvg* icon_;
};

} // namespace Primitives
