#include "Configurator.h"

#include <exception>
#include <iostream>

#include "core/Format.h"
#include "utils/ConsoleColor.h"

namespace Kestrix {

void Configurator::guardedUnconfigure() noexcept
{
    try {
        try {
            runUnconfigure();
        } catch (const std::exception& error) {
            std::cerr << Utils::red() << format("%1% configurator failed with error: ", name_) << Utils::resetColor()
                      << error.what() << std::endl;
        } catch (...) {
            std::cerr << Utils::red() << format("%1% configurator failed with unknown error", name_)
                      << Utils::resetColor() << std::endl;
        }
    } catch (...) {
        // Even the report failed; the other configurators still run.
    }
}

void Configurator::configureWithRollback()
{
    guardedUnconfigure();
    try {
        runConfigure();
    } catch (...) {
        guardedUnconfigure();
        throw;
    }
}

} // namespace Kestrix
