#include "token/JsonRecords.h"

namespace Kestrix::details {

std::vector<nlohmann::json> jsonRecords(const nlohmann::json& value)
{
    if (value.is_null()) {
        return {};
    }
    if (value.is_array() || value.is_object()) {
        // Iterating an object gives its member values in key order.
        return std::vector<nlohmann::json>(value.begin(), value.end());
    }
    return {value};
}

} // namespace Kestrix::details
