#include "fly-dm-plugin/network/PolkitReport.h"

#include <algorithm>
#include <locale>

namespace Utils::Network {

bool reportAllows(std::string report, bool hasSeat)
{
    const std::locale locale;
    std::transform(report.begin(), report.end(), report.begin(), [&locale](char c) { return std::tolower(c, locale); });
    // Only the blank itself: line feeds and tabs stay.
    std::erase(report, ' ');
    return report.find(hasSeat ? "implicitactive:yes" : "implicitany:yes") != std::string::npos;
}

} // namespace Utils::Network
