/*
 * Rebuilds its rows from scratch at each update: either one message or, for each kind of
 * connection, a caption followed by its items. Both ways of leaving update go through
 * finishRebuild, which turns painting on again and reports a changed online state. A click on an
 * item marks it as busy and emits a request; the actual outcome shows only when the owner calls
 * update with new records.
 */
#include "primitives/actionbar/NetworkList.h"

#include <iostream>
#include <map>
#include <memory>
#include <vector>

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>

#include "primitives/actionbar/NetworkItem.h"
#include "primitives/buttons/Switch.h"
#include "primitives/look/GuiParams.h"
#include "primitives/look/TrToQString.h"
#include "primitives/text/LabelBuilder.h"

namespace Primitives {
namespace {

QString groupCaption(int type)
{
    switch (type) {
    case Network::Wired:
        return Kestrix::trToQString("Wired");
    case Network::Wireless:
        return Kestrix::trToQString("Wireless");
    default:
        return Kestrix::trToQString("Unknown");
    }
}

Label* captionLabel(const QString& text)
{
    Label* label =
        LabelBuilder().text(text).color(VdColor(0)).pixelSize(GuiParams::scaled(14)).weight(QFont::Light).build();
    label->setContentsMargins(GuiParams::scaled(QMargins(12, 4, 0, 4)));
    return label;
}

} // namespace

NetworkList::NetworkList(const ConnectionList& networks, WiFiState wifiState, bool networkChangeUnavailable,
                         QWidget* parent)
    : TrayList(parent), networkChangeUnavailable_(networkChangeUnavailable)
{
    setMinimumWidth(GuiParams::scaled(318));
    setHeightLimit(GuiParams::scaled(244));

    auto* header = new QWidget;
    header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    header->setContentsMargins(GuiParams::scaled(QMargins(8, 0, 8, 0)));
    header->setFixedHeight(GuiParams::scaled(44));
    auto* row = new QHBoxLayout(header);
    // The caption is a name, not translated.
    wifiLabel_ = LabelBuilder().text(QStringLiteral("Wi-Fi")).color(VdColor(0)).pixelSize(GuiParams::scaled(14)).build();
    wifiSwitch_ = new Switch;
    row->addWidget(wifiLabel_);
    row->addWidget(wifiSwitch_);
    // clicked comes from the user alone. applyWifiState calls setChecked, which does not emit it,
    // so a reported state is not sent back as a request.
    connect(wifiSwitch_, &QAbstractButton::clicked, this, &NetworkList::wifiSwitchChanged);
    insertHeader(header);

    // Sets the online state before a receiver can be connected; the owner reads it with isOnline.
    update(networks, wifiState);
}

void NetworkList::applyWifiState(WiFiState state)
{
    // Gone with the header after setErrorMsg.
    if (header() == nullptr || wifiSwitch_ == nullptr || wifiLabel_ == nullptr) {
        return;
    }
    // In any other state the switch is disabled and unchecked, and its caption turns to colour 1
    // in a thinner weight.
    const bool present = state == Off || state == On;
    // Both must hold: a usable Wi-Fi state here and no earlier call of disableWifiTumbler.
    wifiSwitch_->setEnabled(present && wifiSwitchAllowed_);
    wifiSwitch_->setChecked(state == On);
    const VdColor color(present ? 0 : 1);
    wifiLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
    wifiLabel_->setTextColor(color);
    QFont font = wifiLabel_->font();
    font.setWeight(present ? QFont::Normal : QFont::ExtraLight);
    wifiLabel_->setFont(font);
}

void NetworkList::showMessage(const QString& text)
{
    clearItems();
    Label* message = LabelBuilder()
                         .text(text)
                         .alignment(Qt::AlignCenter)
                         .color(VdColor(0))
                         .pixelSize(GuiParams::scaled(14))
                         .weight(QFont::Light)
                         .wordWrap(true)
                         .build();
    message->setFixedHeight(GuiParams::scaled(76));
    addItem(message);
}

void NetworkList::fillGroups(const ConnectionList& networks)
{
    // Wired and wireless by their values; every other unknown value is a
    // group "Unknown" of its own, in value order.
    std::map<int, std::vector<const Network*>> groups;
    for (const Network& network : networks) {
        groups[network.type].push_back(&network);
    }
    // Owned here until the list takes them: a failure on the way leaves
    // nothing behind.
    std::vector<std::unique_ptr<NetworkItem>> items;
    // Makes the items in the order in which the second loop walks the same groups, so one iterator
    // serves both. Three connections of two kinds give three items and, with the captions, five
    // rows.
    for (const auto& [type, members] : groups) {
        for (const Network* network : members) {
            items.push_back(std::make_unique<NetworkItem>(*network));
        }
    }
    // The old rows go only after all new items exist; if making one throws, the list still shows
    // what it had.
    clearItems();
    auto item = items.begin();
    for (const auto& [type, members] : groups) {
        addItem(captionLabel(groupCaption(type)));
        for (std::size_t i = 0; i < members.size(); ++i, ++item) {
            NetworkItem* entry = item->release();
            addItem(entry);
            // The captured pointer is the signal's sender, so the lambda cannot run after the item
            // is gone.
            connect(entry, &QAbstractButton::clicked, this, [this, entry] { onItemClicked(*entry); });
        }
    }
}

void NetworkList::update(const ConnectionList& networkList, WiFiState wifiNewState)
{
    // Avoids painting half-built rows. finishRebuild has to follow on every path, or the panel
    // would stay frozen; hence the catch that calls it and rethrows.
    setUpdatesEnabled(false);
    bool online = false;
    for (const Network& network : networkList) {
        online = online || network.state == Network::Connected;
    }
    try {
        applyWifiState(wifiNewState);
        if (networkList.isEmpty()) {
            showMessage(Kestrix::trToQString("No connections available"));
        } else {
            fillGroups(networkList);
        }
    } catch (...) {
        finishRebuild(online);
        throw;
    }
    finishRebuild(online);
}

// Lets no exception out, since update also calls it while handling one, which a second would
// replace.
void NetworkList::finishRebuild(bool online)
{
    try {
        // Drops the layout requests gathered during the rebuild and posts a single one once
        // updates are on.
        QCoreApplication::removePostedEvents(this, QEvent::LayoutRequest);
        setUpdatesEnabled(true);
        QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
        // Emits on a change only: online_ starts as false, so a first list without a connected
        // network is silent. The field is set before the signal, so that a receiver asking
        // isOnline gets the new value.
        if (online != online_) {
            online_ = online;
            emit networkStateChanged(online);
        }
    } catch (const std::exception& error) {
        std::cerr << error.what() << std::endl;
    } catch (...) {
        std::cerr << "An error occured in scope guard" << std::endl;
    }
}

void NetworkList::setErrorMsg(const QString& errMsg)
{
    // Removing the header also makes applyWifiState return early in later updates.
    removeHeader();
    setFixedHeight(GuiParams::scaled(86));
    showMessage(errMsg);
}

// Only sets the flag; the switch follows at the next update, when applyWifiState reads it.
void NetworkList::disableWifiTumbler() { wifiSwitchAllowed_ = false; }

void NetworkList::onItemClicked(NetworkItem& item)
{
    // Leaves state and spinner alone and emits nothing, as no update would come to end the
    // spinner.
    if (networkChangeUnavailable_) {
        item.showError(Kestrix::trToQString("Network change isn't available"));
        return;
    }
    const int state = item.network().state;
    // A click while connecting cancels the attempt; a click while disconnecting asks for the
    // connection again.
    const bool takeDown = state == Network::Connected || state == Network::Connecting;
    item.showSpinner();
    item.removeError();
    item.setState(takeDown ? Network::Disconnecting : Network::Connecting);
    // Last, because a receiver may answer with update, which replaces the rows. The stored state
    // is already the new one, so a further click asks for the opposite.
    emit selectedNetworkChanged(item.network().name, !takeDown);
}

} // namespace Primitives
