// Hex texts of object identifiers, as they come from the token and from
// files: a text that decodes is two digits a byte and encodes back to its
// lower-case form; any bytes encode to a text that decodes back to them.
#include <boost/algorithm/hex.hpp>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "utils/Hex.h"
#include "FuzzCheck.h"

namespace {

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const auto bytes = Utils::fromHex(text);
        check(bytes.size() * 2 == text.size());
        check(Utils::toHex(bytes) == lowerCase(text));
    } catch (const boost::algorithm::hex_decode_error&) {
        // Odd lengths and other characters, as documented.
    }

    const std::vector<std::uint8_t> bytes(data, data + size);
    const std::string encoded = Utils::toHex(bytes);
    check(encoded.size() == 2 * size);
    check(encoded.find_first_not_of("0123456789abcdef") == std::string::npos);
    check(Utils::fromHex(encoded) == bytes);
    return 0;
}
