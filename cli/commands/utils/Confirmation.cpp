/*
 * Reads one line and compares it in lower case with the two accepted answers; blanks are not
 * trimmed, so "yes " cancels too.
 */
#include "commands/utils/Confirmation.h"

#include <stdexcept>
#include <string>

#include <boost/algorithm/string/case_conv.hpp>

namespace Kestrix {

void confirmOperation(std::istream& input)
{
    std::string answer;
    if (std::getline(input, answer)) {
        boost::algorithm::to_lower(answer);
        if (answer == "y" || answer == "yes") {
            return;
        }
    }
    throw std::runtime_error("Operation was canceled");
}

} // namespace Kestrix
