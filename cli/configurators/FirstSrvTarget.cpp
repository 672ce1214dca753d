#include "FirstSrvTarget.h"

#include <algorithm>

#include "utils/Dns.h"

namespace Kestrix::details {

std::string firstSrvTarget(const std::string& serviceName) noexcept
{
    try {
        std::string targets = Utils::resolveSrvTarget(serviceName);
        targets.erase(std::min(targets.find('\n'), targets.size()));
        // Every target but the last still carries the dot closing its name.
        if (!targets.empty() && targets.back() == '.') {
            targets.pop_back();
        }
        return targets;
    } catch (...) {
        return {};
    }
}

} // namespace Kestrix::details
