// The action bar's keyboard layout button: the layout's name in capitals
// ("EN" for us); a click asks the owner's keyboard manager for the next.
#pragma once

#include "primitives/buttons/AnimatedButton.h"
#include "primitives/look/VdColor.h"

namespace Primitives {

class Label;

class KeyboardLayoutWidget : public AnimatedButton {
    Q_OBJECT
    Q_PROPERTY(VdColor background READ background WRITE setBackground)
    Q_PROPERTY(VdColor textColor READ textColor WRITE setTextColor)

public:
    explicit KeyboardLayoutWidget(const QString& layout, QWidget* parent = nullptr);

    // As the button shows it: upper case, "US" as "EN".
    static QString displayName(const QString& layout);
    const Label& label() const { return *label_; }

    VdColor background() const { return background_; }
    void setBackground(const VdColor& color);
    VdColor textColor() const { return textColor_; }
    void setTextColor(const VdColor& color);

public slots:
    void changeLayout(const QString& layout);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    VdColor background_;
    VdColor textColor_;
    Label* label_;
};

} // namespace Primitives
