/*
 * Builds two fixed entries with the list as their parent and chains each entry's click to a signal
 * of the list itself, so a listener connects to the list and does not need the entries.
 */
#include "fly-dm-plugin/lists/ShutdownList.h"

#include "fly-dm-plugin/lists/ShutdownListItem.h"
#include "primitives/look/GuiParams.h"
#include "primitives/look/TrToQString.h"

namespace Primitives {

ShutdownList::ShutdownList(QWidget* parent)
    : TrayList(parent),
      shutdownItem_(new ShutdownListItem(this, Kestrix::trToQString("Shutdown"),
                                         QStringLiteral(":/images/shutdown_button"))),
      rebootItem_(new ShutdownListItem(this, Kestrix::trToQString("Reboot"), QStringLiteral(":/images/reboot_button")))
{
    setMinimumWidth(GuiParams::scaled(223));
    addItem(shutdownItem_);
    addItem(rebootItem_);
    // Signal to signal: no slot of this class runs in between.
    connect(shutdownItem_, &ShutdownListItem::clicked, this, &ShutdownList::shutdownButtonClicked);
    connect(rebootItem_, &ShutdownListItem::clicked, this, &ShutdownList::rebootButtonClicked);
}

} // namespace Primitives
