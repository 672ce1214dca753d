// A PAM conversation that only records what it is asked ("sendAnswerToPam",
// never the answer itself, "enableGenericMode", "newPasswordInsertionRejected");
// a test emits its signals.
#pragma once

#include <LocalAuthManager.h>

#include "CallLog.h"

namespace GreeterHost {

class RecordingLocalAuthManager final : public LocalAuthManager {
public:
    explicit RecordingLocalAuthManager(CallLog& log) : log_(log) {}

    void sendAnswerToPam(const QString&) override { log_.add("sendAnswerToPam"); }
    void enableGenericMode() override { log_.add("enableGenericMode"); }
    void newPasswordInsertionRejected() override { log_.add("newPasswordInsertionRejected"); }

private:
    CallLog& log_;
};

} // namespace GreeterHost
