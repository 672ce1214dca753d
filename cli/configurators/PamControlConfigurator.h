// ALT's stack manager: two stacks of the suite's own, matched to the
// host's system-auth state, and control switched to them.
#pragma once

#include <string>
#include <vector>

#include "PamConfigModifier.h"

namespace Kestrix::details {

class PamControlConfigurator : public PamConfigModifier {
public:
    explicit PamControlConfigurator(std::string program) : program_(std::move(program)) {}

    void runConfigure() override;
    // A failed switch back is reported on standard error; the stacks are
    // removed all the same.
    void runUnconfigure() override;

private:
    std::string program_;
};

} // namespace Kestrix::details
