/*
 * Converts between bytes and hex text, with Boost appending to an initially empty container.
 */
#include "utils/Hex.h"

#include <iterator>

#include <boost/algorithm/hex.hpp>

namespace Utils {

std::string toHex(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    boost::algorithm::hex_lower(bytes.begin(), bytes.end(), std::back_inserter(text));
    return text;
}

std::vector<std::uint8_t> fromHex(const std::string& text)
{
    std::vector<std::uint8_t> bytes;
    // Two digits make one byte: "0aFF" gives 10 and 255.
    boost::algorithm::unhex(text.begin(), text.end(), std::back_inserter(bytes));
    return bytes;
}

} // namespace Utils
