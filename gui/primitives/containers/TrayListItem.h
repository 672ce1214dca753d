// One entry of a pop-up list: a rounded highlight that glides in on hover
// and press, and a text colour its subclasses apply.
#pragma once

#include "primitives/buttons/AnimatedButton.h"
#include "primitives/look/VdColor.h"

namespace Primitives {

class TrayListItem : public AnimatedButton {
    Q_OBJECT
    Q_PROPERTY(VdColor background READ background WRITE setBackground)
    Q_PROPERTY(VdColor textColor READ textColor WRITE setTextColor)

public:
    explicit TrayListItem(QWidget* parent = nullptr);

    VdColor background() const { return background_; }
    void setBackground(const VdColor& color);
    VdColor textColor() const { return textColor_; }
    void setTextColor(const VdColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;
    // After every change of the text colour.
    virtual void onTextColorChanged() {}

private:
    VdColor background_;
    VdColor textColor_;
};

} // namespace Primitives
