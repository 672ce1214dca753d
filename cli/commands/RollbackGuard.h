// Guards that undo or finish a command's step when the command's scope
// ends: a rollback only while an exception thrown after the arming leaves
// the scope, a completion only on success. Neither lets an exception out:
// a failure inside is told on standard error and the other guards still
// run.
#pragma once

#include <exception>
#include <functional>
#include <utility>

#include "utils/ScopeGuard.h"

namespace Kestrix {

enum class GuardRuns { OnFailure, OnSuccess };

class RollbackGuard {
public:
    RollbackGuard(GuardRuns when, std::function<void()> action)
        : when_(when), action_(std::move(action)), exceptionsAtArming_(std::uncaught_exceptions())
    {
    }
    RollbackGuard(const RollbackGuard&) = delete;
    RollbackGuard& operator=(const RollbackGuard&) = delete;

    ~RollbackGuard()
    {
        const bool failing = std::uncaught_exceptions() > exceptionsAtArming_;
        if (failing != (when_ == GuardRuns::OnFailure)) {
            return;
        }
        try {
            action_();
        } catch (...) {
            Utils::reportCleanupFailure();
        }
    }

private:
    GuardRuns when_;
    std::function<void()> action_;
    int exceptionsAtArming_;
};

} // namespace Kestrix
