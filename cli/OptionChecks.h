// Checks of option presence and conflict over a parsed command line. Names
// come without their dashes; the messages add "--". Failures are
// BadArgumentsError.
#pragma once

#include <string>
#include <vector>

#include <boost/program_options/variables_map.hpp>

namespace Kestrix {

// An option with a default value always passes.
void requireOption(const boost::program_options::variables_map& options, const std::string& name);
// Names the first two of the list when none of them is present.
void requireOneOf(const boost::program_options::variables_map& options, const std::vector<std::string>& names);
// Two or more given on the command line (defaults do not count): names the
// first two of them in list order.
void rejectConflicts(const boost::program_options::variables_map& options, const std::vector<std::string>& names);

} // namespace Kestrix
