/*
 * Builds one row from a Network record: a status stack at the left, then a column with icon and
 * name, to which an error line can be added. Icons and the first stack page are chosen once, in
 * the constructor. Later calls change only the spinner, the error line and the stored state; a new
 * status icon comes with a new item, which NetworkList makes at each update.
 */
#include "primitives/actionbar/NetworkItem.h"

#include <QHBoxLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "primitives/actionbar/MiniLoaderWidget.h"
#include "primitives/buttons/ColoredSvg.h"
#include "primitives/look/GuiParams.h"
#include "primitives/look/TrToQString.h"
#include "primitives/text/LabelBuilder.h"

namespace Primitives {
namespace {

QString typeIconFor(const Network& network)
{
    switch (network.type) {
    case Network::Wired:
        return QStringLiteral(":/images/net_ethernet");
    case Network::Wireless:
        return network.state == Network::UnknownState ? QStringLiteral(":/images/net_wifi_new")
                                                      : QStringLiteral(":/images/net_wifi");
    default:
        // Not embedded: unknown connections show no icon.
        return QStringLiteral(":/images/net_unknown");
    }
}

struct StatusIcon {
    QString path;
    int colorId;
};

// Connected is tested first, so a connection that is up shows the check mark even if its failed
// flag is still set. With neither, an empty icon fills the place.
StatusIcon statusIconFor(const Network& network)
{
    if (network.state == Network::Connected) {
        return {QStringLiteral(":/images/checked_arrow"), 5};
    }
    if (network.failed) {
        return {QStringLiteral(":/images/net_retry"), 15};
    }
    return {QStringLiteral(":/images/empty"), 0};
}

bool isBusy(int state) { return state == Network::Connecting || state == Network::Disconnecting; }

} // namespace

// Members are initialised in the order the class declares them: the paths have to stay declared
// before the icons that are made from them.
NetworkItem::NetworkItem(const Network& network, QWidget* parent)
    : TrayListItem(parent), network_(network), typeIconPath_(typeIconFor(network)),
      statusIconPath_(statusIconFor(network).path),
      typeIcon_(new ColoredSvg(typeIconPath_, VdColor(0))),
      statusIcon_(new ColoredSvg(statusIconPath_, VdColor(statusIconFor(network).colorId))),
      statusStack_(new QStackedWidget), textColumn_(new QVBoxLayout),
      nameLabel_(LabelBuilder()
                     .text(network.name)
                     .color(textColor())
                     .pixelSize(GuiParams::scaled(16))
                     .wordWrap(true)
                     .weight(network.state == Network::UnknownState ? QFont::ExtraLight : QFont::Normal)
                     .build())
{
    // Otherwise checking one item could uncheck its siblings, as with radio buttons.
    setAutoExclusive(false);
    setContentsMargins(0, 0, 0, 0);
    const QSize iconSize(GuiParams::scaled(24), GuiParams::scaled(24));
    typeIcon_->setFixedSize(iconSize);
    statusIcon_->setFixedSize(iconSize);

    auto* spinner = new MiniLoaderWidget;
    spinner->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The order sets the page numbers: 0 is the icon, 1 the spinner. The choice below and
    // showSpinner rely on it.
    statusStack_->addWidget(statusIcon_);
    statusStack_->addWidget(spinner);
    statusStack_->setFixedSize(iconSize);
    statusStack_->setCurrentIndex(isBusy(network.state) ? 1 : 0);

    auto* nameRow = new QHBoxLayout;
    nameRow->setContentsMargins(0, 0, 0, 0);
    nameRow->setSpacing(GuiParams::scaled(8));
    nameRow->addWidget(typeIcon_);
    nameRow->addWidget(nameLabel_);
    nameRow->addStretch(1);

    textColumn_->setContentsMargins(0, 0, 0, 0);
    textColumn_->setSpacing(GuiParams::scaled(4));
    textColumn_->addLayout(nameRow);

    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(GuiParams::scaled(8));
    const int margin = GuiParams::scaled(8);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->addWidget(statusStack_, 0, Qt::AlignLeft | Qt::AlignTop);
    layout->addLayout(textColumn_);
    layout->setAlignment(textColumn_, Qt::AlignLeft | Qt::AlignTop);
    layout->addStretch(1);

    // Only now, since showError appends to the text column, which must already hold the name row
    // for the error to stand below it.
    if (network.failed) {
        showError(Kestrix::trToQString("Connection failed, please try again"));
    }
    if (network.state == Network::UnknownState) {
        // A disabled button emits no clicked, so the list is never asked to connect such a
        // network.
        setEnabled(false);
    }
}

// Changes the page only; the stored state is set apart from it, through setState.
void NetworkItem::showSpinner() { statusStack_->setCurrentIndex(1); }

void NetworkItem::showError(const QString& text)
{
    removeError();
    errorLabel_ = LabelBuilder()
                      .text(text)
                      .color(textColor())
                      .pixelSize(GuiParams::scaled(14))
                      .weight(QFont::Light)
                      .lineHeight(GuiParams::scaled(20))
                      .wordWrap(true)
                      .build();
    textColumn_->addWidget(errorLabel_);
}

// Does nothing without an error line, so callers need not check. The label is hidden at once
// because deleteLater waits for the event loop, and the pointer is cleared so that a second call
// does not touch it.
void NetworkItem::removeError()
{
    if (errorLabel_ == nullptr) {
        return;
    }
    errorLabel_->hide();
    textColumn_->removeWidget(errorLabel_);
    errorLabel_->deleteLater();
    errorLabel_ = nullptr;
}

void NetworkItem::onTextColorChanged() { nameLabel_->setTextColor(textColor()); }

} // namespace Primitives
