/*
 * Cuts a version text into numbers once, at construction, so that compare works on numbers: "1.10"
 * is higher than "1.9".
 */
#include "utils/Version.h"

#include <algorithm>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

namespace Utils {

Version::Version(std::string versionText) : text(std::move(versionText))
{
    std::vector<std::string> parts;
    // Compression makes "1..2" the parts "1" and "2". An empty text still gives one empty part, at
    // which stol throws.
    boost::algorithm::split(parts, text, boost::algorithm::is_any_of("._-"), boost::algorithm::token_compress_on);
    numbers.reserve(parts.size());
    for (const auto& part : parts) {
        numbers.push_back(std::stol(part));
    }
}

int Version::compare(const Version& other) const
{
    const std::size_t common = std::min(numbers.size(), other.numbers.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (numbers[i] != other.numbers[i]) {
            return numbers[i] < other.numbers[i] ? -1 : 1;
        }
    }
    if (numbers.size() == other.numbers.size()) {
        return 0;
    }
    // Missing parts do not count as zero: "1.7" is lower than "1.7.0".
    return numbers.size() > other.numbers.size() ? 1 : -1;
}

} // namespace Utils
