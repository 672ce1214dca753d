// Runs an action when the scope ends, on return and on exception alike.
#pragma once

#include <exception>
#include <iostream>
#include <utility>

namespace Utils {

template <typename Action>
class ScopeGuard {
public:
    explicit ScopeGuard(Action action) : action_(std::move(action)) {}
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;

    // An exception from the action must not escape a destructor: it is
    // reported on standard error and dropped.
    ~ScopeGuard()
    {
        try {
            action_();
        } catch (const std::exception& e) {
            std::cerr << e.what() << std::endl;
        } catch (...) {
            std::cerr << "An error occured in scope guard" << std::endl;
        }
    }

private:
    Action action_;
};

} // namespace Utils
