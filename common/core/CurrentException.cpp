#include "core/CurrentException.h"

namespace Kestrix {

const std::exception* currentException() noexcept
{
    // Rethrowing the handled exception is the only portable way to look at
    // it; the object outlives the nested handler because the outer one
    // still holds it.
    const std::exception_ptr current = std::current_exception();
    if (!current) {
        return nullptr;
    }
    try {
        std::rethrow_exception(current);
    } catch (const std::exception& e) {
        return &e;
    } catch (...) {
        return nullptr;
    }
}

std::string appendExceptionText(const std::string& prefix, const std::string& separator) noexcept
{
    try {
        if (const std::exception* e = currentException()) {
            return prefix + separator + e->what();
        }
    } catch (...) {
        // fall through to the prefix alone
    }
    try {
        return prefix;
    } catch (...) {
        return {};
    }
}

std::string currentExceptionMessage(const std::string& fallback) noexcept
{
    try {
        if (const std::exception* e = currentException()) {
            return e->what();
        }
        return fallback;
    } catch (...) {
        return {};
    }
}

} // namespace Kestrix
