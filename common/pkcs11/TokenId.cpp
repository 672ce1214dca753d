/*
 * Builds the identifier from two fields of the token information: the model chooses the form, and
 * the serial without its trailing blanks supplies the value.
 */
#include "pkcs11/TokenId.h"

#include <string_view>

namespace vondrel::pkcs11 {

namespace {

constexpr std::size_t kMinimumDigits = 10;

template <std::size_t N>
std::string_view field(const CK_UTF8CHAR (&text)[N])
{
    // The field has no terminator, so the array's length bounds the view.
    return {reinterpret_cast<const char*>(text), N};
}

std::string_view withoutTrailingBlanks(std::string_view text)
{
    const std::size_t end = text.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

} // namespace

std::string makeTokenId(const CK_TOKEN_INFO& info)
{
    const std::string_view model = field(info.model);
    const std::string serial(withoutTrailingBlanks(field(info.serialNumber)));

    if (model.find("JaCarta GOST 2.0") != std::string_view::npos) {
        return serial + "-GOST";
    }
    if (model.find("JaCarta Laser") != std::string_view::npos) {
        return serial + "-PKI";
    }
    std::string decimal = std::to_string(std::stoul(serial, nullptr, 16));
    // Serial "000000FF" reads as 255 and becomes "0000000255"; a longer number keeps all its
    // digits.
    if (decimal.size() < kMinimumDigits) {
        decimal.insert(0, kMinimumDigits - decimal.size(), '0');
    }
    return decimal;
}

} // namespace vondrel::pkcs11
