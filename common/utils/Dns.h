// Host names behind DNS service records, through the system's dig.
#pragma once

#include <string>

namespace Utils {

// The target(s) of the SRV records of the name, one per line, without the
// last one's final dot; empty when the lookup gives nothing. The name
// reaches dig as one argument, never through a shell. Throws only when
// the child cannot be created.
std::string resolveSrvTarget(const std::string& serviceName);

// The targets as above, from the output of "dig -t SRV +short".
std::string srvTargetsFromDigOutput(const std::string& output);

} // namespace Utils
