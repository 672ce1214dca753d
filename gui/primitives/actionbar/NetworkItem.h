// One connection in the network panel: its kind's icon and name, a check
// mark when connected (a retry icon after a failed attempt), a spinner
// while it goes up or down, and an optional error line below the name.
#pragma once

#include "primitives/containers/TrayListItem.h"
#include "primitives/records/Network.h"

class QStackedWidget;
class QVBoxLayout;

namespace Primitives {

class ColoredSvg;
class Label;

class NetworkItem : public TrayListItem {
public:
    explicit NetworkItem(const Network& network, QWidget* parent = nullptr);

    const Network& network() const { return network_; }
    void setState(int state) { network_.state = state; }
    void showSpinner();
    // Replaces a present error line.
    void showError(const QString& text);
    void removeError();

    const Label* errorLabel() const { return errorLabel_; }
    const Label& nameLabel() const { return *nameLabel_; }
    const ColoredSvg& typeIcon() const { return *typeIcon_; }
    const ColoredSvg& statusIcon() const { return *statusIcon_; }
    const QStackedWidget& statusStack() const { return *statusStack_; }
    // The resources the two icons were made from.
    const QString& typeIconPath() const { return typeIconPath_; }
    const QString& statusIconPath() const { return statusIconPath_; }

protected:
    void onTextColorChanged() override;

private:
    Network network_;
    QString typeIconPath_;
    QString statusIconPath_;
    ColoredSvg* typeIcon_;
    ColoredSvg* statusIcon_;
    QStackedWidget* statusStack_;
    QVBoxLayout* textColumn_;
    Label* errorLabel_ = nullptr;
    Label* nameLabel_;
};

} // namespace Primitives
