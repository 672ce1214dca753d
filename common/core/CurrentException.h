// Reading the exception that is being handled. Meant for catch handlers;
// none of these throws.
#pragma once

#include <exception>
#include <string>

namespace Kestrix {

// The exception being handled when it is a standard one, else null. Valid
// until the handler ends.
const std::exception* currentException() noexcept;

// prefix + separator + what(), or the prefix alone when there is no
// standard exception being handled.
std::string appendExceptionText(const std::string& prefix, const std::string& separator) noexcept;

// what() of the exception being handled, else the fallback.
std::string currentExceptionMessage(const std::string& fallback) noexcept;

} // namespace Kestrix
