// One host behind a DNS service name.
#pragma once

#include <string>

namespace Kestrix::details {

// The first target of the name's SRV records; empty when the lookup fails
// or finds nothing.
std::string firstSrvTarget(const std::string& serviceName) noexcept;

} // namespace Kestrix::details
