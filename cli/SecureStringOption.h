// Lets an option's value go straight into a Utils::SecureString: the
// option parser finds this overload through the type.
#pragma once

#include <string>
#include <vector>

#include <boost/any.hpp>
#include <boost/program_options/value_semantic.hpp>

#include "utils/SecureString.h"

namespace Utils {

inline void validate(boost::any& value, const std::vector<std::string>& tokens, SecureString*, int)
{
    boost::program_options::validators::check_first_occurrence(value);
    value = SecureString(boost::program_options::validators::get_single_string(tokens));
}

} // namespace Utils
