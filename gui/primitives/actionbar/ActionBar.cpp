/*
 * Puts the clock, the theme switch and whichever optional parts were set into one row. The setters
 * only store pointers; build reads them once, so a part set later does not appear. Network state
 * reaches the bar through the list's signal, which changes the icon of the button made in build.
 */
#include "primitives/actionbar/ActionBar.h"

#include <QHBoxLayout>

#include "primitives/actionbar/ClockLabel.h"
#include "primitives/actionbar/NetworkList.h"
#include "primitives/actionbar/ThemeChangeIcon.h"
#include "primitives/buttons/PopupButton.h"
#include "primitives/look/GuiParams.h"

namespace Primitives {
namespace {

QString networkIcon(bool online)
{
    return online ? QStringLiteral(":/images/net_manager") : QStringLiteral(":/images/net_disabled");
}

} // namespace

ActionBar::ActionBar(QWidget* parent) : QWidget(parent) { setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum); }

void ActionBar::build()
{
    auto* layout = new QHBoxLayout(this);
    // Two separately scaled terms, so that each is rounded by itself.
    const int edge = GuiParams::scaled(4) + GuiParams::scaled(1);
    layout->setContentsMargins(GuiParams::scaled(16) + GuiParams::scaled(1), edge, edge, edge);
    layout->setSpacing(GuiParams::scaled(8));
    layout->setAlignment(Qt::AlignCenter);
    layout->addWidget(new ClockLabel);
    layout->addSpacing(GuiParams::scaled(8));
    layout->addStretch(0);
    if (keyboardLayoutWidget_ != nullptr) {
        layout->addWidget(keyboardLayoutWidget_);
    }
    layout->addWidget(new ThemeChangeIcon);
    if (networkList_ != nullptr) {
        // The first icon comes from isOnline: the list may have gone online in its own
        // constructor, before anything could connect to its signal.
        networkButton_ = new PopupButton(networkIcon(networkList_->isOnline()), networkList_);
        layout->addWidget(networkButton_);
        connect(networkList_, &NetworkList::networkStateChanged, this, &ActionBar::onNetworkStateChanged);
    }
    if (settingsPopup_ != nullptr) {
        layout->addWidget(new PopupButton(QStringLiteral(":/images/settings_icon"), settingsPopup_));
    }
    if (shutdownPopup_ != nullptr) {
        layout->addWidget(new PopupButton(QStringLiteral(":/images/shutdown_button"), shutdownPopup_));
    }
}

void ActionBar::onNetworkStateChanged(bool online)
{
    // Null before build and in a bar without a network list.
    if (networkButton_ != nullptr) {
        networkButton_->setIcon(networkIcon(online));
    }
}

} // namespace Primitives
