// One entry of the greeter's power list: a label and an icon on the right;
// the icon follows the entry's animated text colour, the label keeps the
// colour it was made with.
#pragma once

#include "primitives/containers/TrayListItem.h"

namespace Primitives {

class ColoredSvg;
class Label;

class ShutdownListItem : public TrayListItem {
public:
    ShutdownListItem(QWidget* parent, const QString& text, const QString& iconPath);

    const Label& label() const { return *label_; }
    const ColoredSvg& icon() const { return *icon_; }

protected:
    void onTextColorChanged() override;

private:
    Label* label_;
    ColoredSvg* icon_;
};

} // namespace Primitives
