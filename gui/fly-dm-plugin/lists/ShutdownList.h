// The greeter's power pop-up: Shutdown above Reboot. It only reports the
// clicks; the logon widget acts on them.
#pragma once

#include "primitives/containers/TrayList.h"

namespace Primitives {

class ShutdownListItem;

class ShutdownList : public TrayList {
    Q_OBJECT

public:
    explicit ShutdownList(QWidget* parent = nullptr);

    ShutdownListItem& shutdownItem() const { return *shutdownItem_; }
    ShutdownListItem& rebootItem() const { return *rebootItem_; }

signals:
    void rebootButtonClicked();
    void shutdownButtonClicked();

private:
    ShutdownListItem* shutdownItem_;
    ShutdownListItem* rebootItem_;
};

} // namespace Primitives
