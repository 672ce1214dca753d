// Scope guards that run their action on one way out only: OnFailure while
// an exception leaves the scope, OnSuccess when it ends normally. A failing
// action is written to the standard error stream and goes no further, so it
// never replaces the result or the exception on its way.
#pragma once

#include <exception>
#include <utility>

#include "utils/ScopeGuard.h"

namespace Utils {

template <typename Action, bool onFailure>
class ExitGuard {
public:
    explicit ExitGuard(Action action) : action_(std::move(action)), exceptionsAtStart_(std::uncaught_exceptions()) {}
    ExitGuard(const ExitGuard&) = delete;
    ExitGuard& operator=(const ExitGuard&) = delete;

    ~ExitGuard()
    {
        const bool failing = std::uncaught_exceptions() > exceptionsAtStart_;
        if (dismissed_ || failing != onFailure) {
            return;
        }
        try {
            action_();
        } catch (...) {
            Utils::reportCleanupFailure();
        }
    }

    // For a change that must stay whatever comes after it.
    void dismiss() noexcept { dismissed_ = true; }

private:
    Action action_;
    int exceptionsAtStart_;
    bool dismissed_ = false;
};

template <typename Action>
class OnFailure : public ExitGuard<Action, true> {
public:
    explicit OnFailure(Action action) : ExitGuard<Action, true>(std::move(action)) {}
};

template <typename Action>
class OnSuccess : public ExitGuard<Action, false> {
public:
    explicit OnSuccess(Action action) : ExitGuard<Action, false>(std::move(action)) {}
};

} // namespace Utils
