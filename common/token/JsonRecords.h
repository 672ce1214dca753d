// The records of a stored JSON list, as the suite's readers take them.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

namespace Kestrix::details {

// The elements of an array; the member values of an object, in key order;
// none for null; any other value alone, which the caller then refuses as no
// record.
std::vector<nlohmann::json> jsonRecords(const nlohmann::json& value);

} // namespace Kestrix::details
