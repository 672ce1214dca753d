// Records the power action asked for ("doShutdown 0" or "doShutdown 1").
#pragma once

#include <string>

#include <ShutdownManager.h>

#include "CallLog.h"

namespace GreeterHost {

class RecordingShutdownManager final : public ShutdownManager {
public:
    explicit RecordingShutdownManager(CallLog& log) : log_(log) {}

    void doShutdown(ShutdownAction action) override
    {
        log_.add("doShutdown " + std::to_string(static_cast<int>(action)));
    }

private:
    CallLog& log_;
};

} // namespace GreeterHost
