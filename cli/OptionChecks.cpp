/*
 * Checks a parsed command line by name and throws BadArgumentsError at the first broken rule. The
 * two require functions count a default value as present, while rejectConflicts asks
 * givenOnCommandLine, which does not.
 */
#include "OptionChecks.h"

#include "core/Format.h"
#include "core/KestrixException.h"

namespace Kestrix {

namespace {

bool givenOnCommandLine(const boost::program_options::variables_map& options, const std::string& name)
{
    const auto entry = options.find(name);
    // The map also holds entries filled from defaults, so finding the name alone does not prove
    // that the user typed it.
    return entry != options.end() && !entry->second.defaulted();
}

} // namespace

void requireOption(const boost::program_options::variables_map& options, const std::string& name)
{
    if (options.count(name) == 0) {
        throw BadArgumentsError(format("Option --%1% should be specified", name));
    }
}

void requireOneOf(const boost::program_options::variables_map& options, const std::vector<std::string>& names)
{
    for (const auto& name : names) {
        if (options.count(name) != 0) {
            return;
        }
    }
    // The size tests keep a list shorter than two from being read past its end; the missing name
    // is left blank.
    throw BadArgumentsError(format("At least one of the --%1% or --%2% options should be specified",
                                   names.empty() ? std::string() : names[0],
                                   names.size() < 2 ? std::string() : names[1]));
}

void rejectConflicts(const boost::program_options::variables_map& options, const std::vector<std::string>& names)
{
    std::vector<std::string> given;
    for (const auto& name : names) {
        if (givenOnCommandLine(options, name)) {
            given.push_back(name);
        }
    }
    // With a, b and c listed, b defaulted and the others typed, given holds a and c, and the
    // message names those two.
    if (given.size() >= 2) {
        throw BadArgumentsError(format("Found conflicting options: --%1% and --%2%", given[0], given[1]));
    }
}

} // namespace Kestrix
