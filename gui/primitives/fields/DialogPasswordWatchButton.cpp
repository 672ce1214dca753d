/*
 * A checkable button whose look is carried by an icon child. The checked state picks the image,
 * and the enabledColor_ flag picks the colour while unchecked, so the two can change in either
 * order.
 */
#include "primitives/fields/DialogPasswordWatchButton.h"

#include <QVBoxLayout>

#include "primitives/buttons/ColoredSvg.h"
#include "primitives/look/GuiParams.h"

namespace Primitives {

namespace {
constexpr int kBright = 5;
constexpr int kDim = 14;
} // namespace

DialogPasswordWatchButton::DialogPasswordWatchButton(QWidget* parent)
    : QAbstractButton(parent), icon_(new ColoredSvg(":/images/eye", VdColor(kDim)))
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A click on the eye leaves the keyboard focus where it was, so typing can go on.
    setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    icon_->setFixedSize(GuiParams::scaled(24), GuiParams::scaled(24));
    layout->addWidget(icon_);
    updateIconColor();
    setCheckable(true);
    connect(this, &QAbstractButton::clicked, this, &DialogPasswordWatchButton::onClicked);
}

void DialogPasswordWatchButton::updateIconColor() { icon_->setColor(VdColor(enabledColor_ ? kBright : kDim)); }

void DialogPasswordWatchButton::onClicked()
{
    if (isChecked()) {
        icon_->load(":/images/eye_crossed");
        icon_->setColor(VdColor(kBright));
    } else {
        icon_->load(":/images/eye");
        updateIconColor();
    }
}

void DialogPasswordWatchButton::setEnabledColor(bool enabled)
{
    // The flag is stored even while checked; onClicked applies it through updateIconColor once the
    // button is unchecked.
    enabledColor_ = enabled;
    if (!isChecked()) {
        updateIconColor();
    }
}

} // namespace Primitives
