// The text of an option error of the command line. Boost.Program_options
// 1.74 fills its message templates by replacing each placeholder until none
// is left, so a value that itself holds a placeholder ("%value%") never ends
// the loop: the text is built here, each placeholder filled once.
#pragma once

#include <string>

#include <boost/program_options/errors.hpp>

namespace Kestrix {

std::string optionErrorText(const boost::program_options::error& error);

} // namespace Kestrix
