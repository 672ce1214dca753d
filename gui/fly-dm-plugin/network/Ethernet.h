// A wired device: one record, named after its first available connection.
#pragma once

#include "fly-dm-plugin/network/Device.h"

namespace Utils::Network {

class Ethernet final : public Device {
public:
    explicit Ethernet(const QString& path) : Device(path) {}

    void markConnecting(const QString& name) override;
    bool hasConnection(const QString& name) override;
    ConnectionList networks() override;

private:
    bool update() override;

    QString connectionName_;
    // Worked out afresh each cycle, so a failed activation shows once.
    bool connectFailed_ = false;
};

} // namespace Utils::Network
