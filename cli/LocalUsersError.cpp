#include "LocalUsersError.h"

#include <exception>
#include <iostream>
#include <string>

#include "ConsoleNotices.h"
#include "core/CurrentException.h"

namespace Kestrix {

const LocalUsersDescError* currentLocalUsersDescError() noexcept
{
    const std::exception_ptr handled = std::current_exception();
    if (!handled) {
        return nullptr;
    }
    try {
        std::rethrow_exception(handled);
    } catch (const LocalUsersDescError& error) {
        // The handled object itself, alive until the caller's handler ends.
        return &error;
    } catch (...) {
        return nullptr;
    }
}

void printLocalUsersError() noexcept
{
    try {
        std::string text;
        if (const LocalUsersDescError* error = currentLocalUsersDescError()) {
            text = error->what();
        } else if (const std::exception* other = currentException()) {
            text = std::string("Couldn't parse the local account records on the PC: ") + other->what();
        } else {
            text = "Couldn't parse the local account records on the PC: An unknown error has occurred";
        }
        printRedLine(std::cerr, text);
    } catch (...) {
        // A report that cannot be written is lost; the caller goes on.
    }
}

} // namespace Kestrix
