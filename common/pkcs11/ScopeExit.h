// Runs a clean-up action when a scope ends, on return and on exception
// alike. A failing action is reported on the error stream and goes no
// further, so it never hides the error that is already on its way.
#pragma once

#include <exception>
#include <iostream>
#include <utility>

namespace vondrel::pkcs11::detail {

// Writes the line for a failed clean-up; call it inside a catch handler.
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
class ScopeExit {
public:
    explicit ScopeExit(Action action) : action_(std::move(action)) {}
    ~ScopeExit()
    {
        try {
            action_();
        } catch (...) {
            reportCleanupFailure();
        }
    }

    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    Action action_;
};

} // namespace vondrel::pkcs11::detail
