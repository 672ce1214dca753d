// The action bars of both screens on their frosted panels, and the network
// panel as it opens below the greeter's network button.
#include <QGridLayout>
#include <QHBoxLayout>

#include "GalleryPage.h"
#include "primitives/actionbar/ActionBar.h"
#include "primitives/actionbar/KeyboardLayoutWidget.h"
#include "primitives/actionbar/NetworkList.h"
#include "primitives/backgrounds/BlurredBackgroundWidget.h"

namespace Gallery {
namespace {

using Primitives::Network;

// Builds an empty pop-up with a layout already installed. A QHBoxLayout constructed on a widget
// becomes that widget's layout and is owned by it, so its pointer need not be kept. The pop-up has
// no parent when it is returned.
QWidget* poppable()
{
    auto* popup = new QWidget;
    new QHBoxLayout(popup);
    return popup;
}

// Each entry has a different state, and only the second sets the last flag. The bar and the open
// panel both take their data from here, so the two agree in the picture.
Primitives::ConnectionList sampleConnections()
{
    return {
        {QStringLiteral("Проводное подключение 1"), Network::Wired, Network::Connected, false},
        {QStringLiteral("Офис"), Network::Wireless, Network::Disconnected, true},
        {QStringLiteral("Гостевая сеть"), Network::Wireless, Network::Connecting, false},
        {QStringLiteral("Новая сеть"), Network::Wireless, Network::UnknownState, false},
    };
}

// Everything the bar is to show is set before build(). The caller places the returned bar in its
// own grid.
Primitives::ActionBar* greeterBar(QWidget& page)
{
    auto* bar = new Primitives::ActionBar;
    bar->setObjectName(QStringLiteral("greeterBar"));
    bar->setKeyboardLayoutWidget(new Primitives::KeyboardLayoutWidget(QStringLiteral("us")));
    bar->setNetworkList(new Primitives::NetworkList(sampleConnections(), Primitives::On, false));
    bar->setSettingsPopup(poppable());
    bar->setShutdownPopup(poppable());
    bar->build();
    new Primitives::BlurredBackgroundWidget(&page, bar);
    return bar;
}

} // namespace

std::unique_ptr<Page> makeActionBarPage()
{
    auto page = std::make_unique<WallpaperPage>();
    QGridLayout* grid = pageGrid(*page, 16);

    // Only a layout widget is set, with no network list or pop-ups, so this row stays shorter than
    // the greeter's below it.
    auto* lockBar = new Primitives::ActionBar;
    lockBar->setObjectName(QStringLiteral("lockBar"));
    auto* layout = new Primitives::KeyboardLayoutWidget(QStringLiteral("ru"));
    layout->setObjectName(QStringLiteral("lockLayout"));
    lockBar->setKeyboardLayoutWidget(layout);
    lockBar->build();
    new Primitives::BlurredBackgroundWidget(page.get(), lockBar);
    grid->addWidget(lockBar, 0, 0, Qt::AlignRight | Qt::AlignTop);
    grid->addWidget(greeterBar(*page), 1, 0, Qt::AlignRight | Qt::AlignTop);

    // No connections and no device: the panel with nothing to list.
    auto* empty = new Primitives::NetworkList({}, Primitives::NoDevice, false);
    empty->setObjectName(QStringLiteral("emptyPanel"));
    new Primitives::BlurredBackgroundWidget(page.get(), empty);
    grid->addWidget(empty, 2, 0, Qt::AlignRight | Qt::AlignTop);
    return page;
}

// The open pop-up is drawn in the page, on the frosted panel the greeter
// gives it: a pop-up window of its own is not part of the page's picture.
std::unique_ptr<Page> makeNetworkPanelPage()
{
    auto page = std::make_unique<WallpaperPage>();
    QGridLayout* grid = pageGrid(*page, 8);
    grid->addWidget(greeterBar(*page), 0, 0, Qt::AlignRight | Qt::AlignTop);
    // A second list built from the same samples, because the one inside greeterBar() has been
    // handed to the bar. The object names keep the two apart.
    auto* panel = new Primitives::NetworkList(sampleConnections(), Primitives::On, false);
    panel->setObjectName(QStringLiteral("networkPanel"));
    new Primitives::BlurredBackgroundWidget(page.get(), panel);
    grid->addWidget(panel, 1, 0, Qt::AlignRight | Qt::AlignTop);
    return page;
}

} // namespace Gallery
