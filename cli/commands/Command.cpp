/*
 * Keeps the option groups a derived command builds, and puts parameter names in angle brackets for
 * the help.
 */
#include "commands/Command.h"

namespace Kestrix {

const Command::OptionGroups& Command::options()
{
    if (!options_) {
        options_ = buildOptions();
    }
    return *options_;
}

std::string valueName(const std::string& name)
{
    return name.empty() ? std::string() : "<" + name + ">";
}

} // namespace Kestrix
