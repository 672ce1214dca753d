#include "token/LabelCheck.h"

namespace Kestrix::details {

namespace {
// The C locale's white space, whatever the process locale.
constexpr const char* kWhiteSpace = " \t\n\v\f\r";
} // namespace

bool isBadLabel(const std::string& label, const std::string& text)
{
    const std::size_t first = label.find_first_not_of(kWhiteSpace);
    if (first == std::string::npos) {
        return true;
    }
    const std::size_t last = label.find_last_not_of(kWhiteSpace);
    return label.substr(first, last - first + 1).find(text) != std::string::npos;
}

} // namespace Kestrix::details
