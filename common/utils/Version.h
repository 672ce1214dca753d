// Version texts as ordered lists of numbers ("1.7.4", "4_7_0", "8.4").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Utils {

struct Version {
    // Splits at runs of '.', '_' and '-'; each part must start with a
    // number (std::stol rules). Throws std::invalid_argument or
    // std::out_of_range ("stol") otherwise.
    explicit Version(std::string text);

    // -1, 0 or 1; with equal leading parts, more parts is higher.
    int compare(const Version& other) const;
    bool operator==(const Version& other) const { return compare(other) == 0; }

    std::string text;
    std::vector<std::int64_t> numbers;
};

} // namespace Utils
