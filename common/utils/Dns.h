// Host names behind DNS service records, through the system's dig.
#pragma once

#include <string>

namespace Utils {

// The targets of the name's SRV records, one per line without their final
// dots, the lowest priority first and among equal priorities the heavier
// weight first; empty when the lookup gives no well-formed record. The
// name reaches dig as one argument, never through a shell. Throws when the
// child cannot be created or dig does not end in time.
std::string resolveSrvTarget(const std::string& serviceName);

// The targets as above, from the output of "dig -t SRV +short": only lines
// of four fields with a valid host name count; dig's remarks (";;") and
// anything else are skipped.
std::string srvTargetsFromDigOutput(const std::string& output);

} // namespace Utils
