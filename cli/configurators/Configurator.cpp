/*
 * Wraps the apply and undo steps of a configurator, so that a failing undo doesn't throw and a
 * failing apply is followed by an undo. An undo counts as failed when runUnconfigure() throws or
 * when it calls reportUndoFailure(), whose flag is cleared at the start of each guarded run.
 */
#include "Configurator.h"

#include <exception>
#include <iostream>

#include "core/Format.h"
#include "utils/ConsoleColor.h"

namespace Kestrix {

void Configurator::reportUndoFailure(const std::string& text) noexcept
{
    undoFailed_ = true;
    try {
        std::cerr << Utils::red() << text << Utils::resetColor() << "\n";
    } catch (...) {
        // The failure still counts.
    }
}

bool Configurator::guardedUnconfigure() noexcept
{
    undoFailed_ = false;
    try {
        // The inner try reports the failure. The outer one catches an exception thrown by the
        // report itself, which would end the program if it left this noexcept function.
        try {
            runUnconfigure();
            return !undoFailed_;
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
    return false;
}

void Configurator::configureWithRollback()
{
    // The result is ignored: a leftover that can't be removed doesn't keep the new change from
    // being tried.
    guardedUnconfigure();
    try {
        runConfigure();
    } catch (...) {
        guardedUnconfigure();
        throw;
    }
}

} // namespace Kestrix
