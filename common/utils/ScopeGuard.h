// Runs an action when the scope ends, on return and on exception alike.
#pragma once

#include <exception>
#include <iostream>
#include <utility>

namespace Utils {

// The report of a clean-up that failed; call it inside a catch handler. The
// failure goes no further, so it never hides an error already on its way.
inline void reportCleanupFailure() noexcept
{
    try {
        throw;
    } catch (const std::exception& error) {
        std::cerr << error.what() << std::endl;
    } catch (...) {
        std::cerr << "An error occured in scope guard" << std::endl;
    }
}

template <typename Action>
class ScopeGuard {
public:
    explicit ScopeGuard(Action action) : action_(std::move(action)) {}
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;

    ~ScopeGuard()
    {
        try {
            action_();
        } catch (...) {
            reportCleanupFailure();
        }
    }

private:
    Action action_;
};

} // namespace Utils
